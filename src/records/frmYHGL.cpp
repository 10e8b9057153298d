#include "records/frmYHGL.h"

#include "data/DataControl.h"
#include "data/PasswordHash.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/Twips.h"
#include "shell/WindowRegistry.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

VELMORA_REGISTER_WINDOW(frmYHGL)

namespace {
constexpr int PasswordColumn = 2;

QCheckBox* check(QWidget* parent, const char* name, const QString& text, int left) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setTristate(false);
    Twips::place(c, left, 360, 1035, 195);
    return c;
}
} // namespace

QString frmYHGL::passwordMask() {
    return QString(8, QLatin1Char('*'));
}

frmYHGL::frmYHGL(QWidget* parent)
    : RecordEditor(QStringLiteral("frmYHGL"), QStringLiteral("用户管理"), 8415, 5985, parent) {
    Frame1 = Controls::frame(this, "Frame1", QStringLiteral("详细资料"), 1200, 120, 5775, 2175);

    Controls::label(Frame1, "Label1", QStringLiteral("用户名称"), 240, 360);
    Text1 = Controls::textBox(Frame1, "Text1", 1140, 300, 1815, 270);
    Controls::label(Frame1, "Label3", QStringLiteral("密码"), 600, 780);
    Text2 = Controls::passwordBox(Frame1, "Text2", 1140, 660, 1815, 315);
    connect(Text2, &QLineEdit::textEdited, this, &frmYHGL::Text2_Edited);

    createButtons(Frame1);
    placeButtons({{3120, 240, 1215, 315},
                  {4440, 240, 1215, 315},
                  {4440, 720, 1215, 315},
                  {3120, 720, 1215, 315}});

    Frame2 = Controls::frame(Frame1, "Frame2", QStringLiteral("权限设置"), 120, 1200, 5475, 855);
    Check1 = check(Frame2, "Check1", QStringLiteral("酒店管理"), 240);
    Check2 = check(Frame2, "Check2", QStringLiteral("订单管理"), 1560);
    Check3 = check(Frame2, "Check3", QStringLiteral("业务管理"), 2880);
    Check4 = check(Frame2, "Check4", QStringLiteral("用户管理"), 4200);

    createDataControls(QStringLiteral("用户列表"));
    // The grid lists the users but never their passwords.
    DataGrid1->setHiddenColumns({PasswordColumn});
    setLayoutControls(Frame1, 5775, 2175, DataGrid1, Adodc1);
    Form_Load();
}

void frmYHGL::Form_Load() {
    openRecordSource(RecordSource::table(Schema::Users));
    Editing = false;
    ShowCurrentRow();
}

void frmYHGL::resetEditor() {
    Text1->clear();
    Text2->clear();
    m_maskShown = false;
    for (QCheckBox* c : {Check1, Check2, Check3, Check4})
        c->setChecked(false);
}

// The first edit of the stand-in replaces it: what the user typed, pasted or
// deleted is kept, the stand-in's characters are dropped. Backspace on the
// stand-in thus empties the box.
void frmYHGL::Text2_Edited(const QString& text) {
    if (!m_maskShown)
        return;
    m_maskShown = false;
    const QString mask = passwordMask();
    const qsizetype limit = std::min(mask.size(), text.size());
    qsizetype prefix = 0;
    while (prefix < limit && text[prefix] == mask[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix &&
           text[text.size() - 1 - suffix] == mask[mask.size() - 1 - suffix])
        ++suffix;
    const QString typed = text.mid(prefix, text.size() - prefix - suffix);
    Text2->setText(typed);
    Text2->setCursorPosition(int(typed.size()));
}

bool frmYHGL::checkEntries() {
    if (!runChecks({
            {Text1, Text1->text().isEmpty(), "请输入用户名！"},
            {Text2, Text2->text().isEmpty(), "请输入用户密码！"},
        }))
        return false;
    const QCheckBox* rights[] = {Check1, Check2, Check3, Check4};
    QString granted;
    for (const QCheckBox* c : rights)
        if (c->isChecked())
            granted += c->text() + QStringLiteral("，");
    if (granted.isEmpty()) {
        MessageBox::info(this, QStringLiteral("您没有为当前用户添加任何权限！"),
                         QStringLiteral("用户管理"));
        return false;
    }
    // The rights to be stored are confirmed before anything else happens; No goes
    // back to the editor with the edit under way.
    const QString prompt =
        QStringLiteral("当前用户拥有的权限有：") + granted + QStringLiteral("设定正确吗？");
    return MessageBox::show(this, prompt, MessageBox::Buttons::YesNo, MessageBox::Icon::Information,
                            QStringLiteral("确定？")) == MessageBox::Answer::Yes;
}

std::optional<RecordEditor::DuplicateRule> frmYHGL::duplicateRule() const {
    return DuplicateRule{QStringLiteral("用户名称"),
                         Text1->text(),
                         QStringLiteral("该用户名称已经存在！将取消添加。"),
                         MessageBox::Buttons::Ok,
                         MessageBox::Icon::None,
                         QString()};
}

void frmYHGL::writeColumns(Recordset* rs) {
    rs->Fields(1).setValue(Text1->text());
    // Only a password the user typed is stored, as its salted hash. A box that
    // still holds the stand-in leaves the column alone, so that a password changed
    // meanwhile (in the password dialog) is not put back.
    if (!m_maskShown) {
        rs->Fields(PasswordColumn).setValue(PasswordHash::hash(Text2->text()));
        m_hashWritten = true;
    }
    int column = 3;
    for (const QCheckBox* c : {Check1, Check2, Check3, Check4})
        rs->Fields(column++).setValue(qint16(c->isChecked() ? 1 : 0));
}

void frmYHGL::fillEditor(Recordset* rs) {
    // A Save that stored a hash ends here (ShowCurrentRow after the write).
    if (m_hashWritten && !rs->hasPendingChanges())
        flushPasswordTraces();
    Text1->setText(Controls::asText(rs->Fields(1).Value()));
    // A stored password shows as the stand-in, whatever its length; a user with
    // no password at all shows an empty box, as the login takes one.
    const QVariant stored = rs->Fields(PasswordColumn).Value();
    m_maskShown = !stored.isNull() && !stored.toString().isEmpty();
    Text2->setText(m_maskShown ? passwordMask() : QString());
    // Any non-zero value is a granted right, as the login reads it.
    int column = 3;
    for (QCheckBox* c : {Check1, Check2, Check3, Check4})
        c->setChecked(rs->Fields(column++).Value().toLongLong() != 0);
}

// The replaced password's hash must not linger in the write-ahead log.
void frmYHGL::flushPasswordTraces() {
    m_hashWritten = false;
    QSqlDatabase db = SqlDialect::connection(Adodc1->ConnectionString);
    if (db.isOpen())
        SqlDialect::checkpoint(db);
}

QWidget* frmYHGL::controlForColumn(int column) const {
    switch (column) {
    case 1:
        return Text1;
    case 2:
        return Text2;
    case 3:
        return Check1;
    case 4:
        return Check2;
    case 5:
        return Check3;
    case 6:
        return Check4;
    default:
        return nullptr;
    }
}
