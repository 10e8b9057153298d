// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/frmYHGL.h"

#include "data/DataControl.h"
#include "data/PasswordHash.h"
#include "data/Recordset.h"
#include "data/Schema.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/TabOrder.h"
#include "shell/Twips.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {
namespace C = Schema::UserColumn;

QCheckBox* check(QWidget* parent, const char* name, const QString& text, int left) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setTristate(false);
    Twips::place(c, left, 360, 1035, 195);
    // At its design place, but as high (and as wide) as its indicator and text
    // need: the design's 195 twips are less than the indicator.
    const QSize need = c->sizeHint();
    c->resize(std::max(c->width(), need.width()), std::max(c->height(), need.height()));
    return c;
}
} // namespace

QString frmYHGL::passwordMask() {
    return QString(8, QLatin1Char('*'));
}

frmYHGL::frmYHGL(Session& session, QWidget* parent)
    : RecordEditor(session, QStringLiteral("frmYHGL"), QStringLiteral("用户管理"), 8415, 5985,
                   parent) {
    Frame1 = Controls::frame(this, "Frame1", QStringLiteral("详细资料"), 1200, 120, 5775, 2175);

    QLabel* l1 = Controls::label(Frame1, "Label1", QStringLiteral("用户名称"), 240, 360);
    Text1 = Controls::textBox(Frame1, "Text1", 1140, 300, 1815, 270);
    QLabel* l3 = Controls::label(Frame1, "Label3", QStringLiteral("密码"), 600, 780);
    Text2 = Controls::passwordBox(Frame1, "Text2", 1140, 660, 1815, 315);
    Controls::nameBy(l1, Text1);
    Controls::nameBy(l3, Text2);
    connect(Text2, &QLineEdit::textEdited, this, &frmYHGL::Text2_Edited);
    // An edit is reported after it happened; where it happened is known from the
    // cursor and the selection as they were just before.
    connect(Text2, &QLineEdit::cursorPositionChanged, this, &frmYHGL::rememberCaret);
    connect(Text2, &QLineEdit::selectionChanged, this, &frmYHGL::rememberCaret);

    createButtons(Frame1, {{3120, 240, 1215, 315},
                           {4440, 240, 1215, 315},
                           {4440, 720, 1215, 315},
                           {3120, 720, 1215, 315}});

    Frame2 = Controls::frame(Frame1, "Frame2", QStringLiteral("权限设置"), 120, 1200, 5475, 855);
    Check1 = check(Frame2, "Check1", QStringLiteral("酒店管理"), 240);
    Check2 = check(Frame2, "Check2", QStringLiteral("订单管理"), 1560);
    Check3 = check(Frame2, "Check3", QStringLiteral("业务管理"), 2880);
    Check4 = check(Frame2, "Check4", QStringLiteral("用户管理"), 4200);
    for (QCheckBox* c : {Check1, Check2, Check3, Check4})
        c->setAccessibleDescription(Frame2->title());

    bind({
        Binding::text(C::Name, Text1).required("请输入用户名！"),
        // The password box shows a stand-in and writes a hash: the window's own.
        Binding::own(C::Password, Text2).required("请输入用户密码！"),
        // Any value but 0 is a granted right, as the login reads it.
        Binding::check(C::HotelRight, Check1),
        Binding::check(C::OrderRight, Check2),
        Binding::check(C::SalesRight, Check3),
        Binding::check(C::UserRight, Check4),
    });

    setDuplicateRule(C::Name, QStringLiteral("该用户名称已经存在！将取消添加。"));

    createDataControls(QStringLiteral("用户列表"), Frame1, 5775, 2175);
    // The grid lists the users but never their passwords.
    DataGrid1->setHiddenColumns({C::Password});
    // Tab follows the layout, top left to bottom right.
    TabOrder::set({Text1, Command1, Command2, Text2, Command4, Command3, Check1, Check2, Check3,
                   Check4, DataGrid1->view()});
    Form_Load();
}

void frmYHGL::Form_Load() {
    openRecordSource(RecordSource::table(Schema::Users));
    ShowCurrentRow();
}

void frmYHGL::resetEditor() {
    Text2->clear();
    m_maskShown = false;
    rememberCaret();
}

void frmYHGL::rememberCaret() {
    m_editStart = Text2->hasSelectedText() ? Text2->selectionStart() : Text2->cursorPosition();
    m_editLength = Text2->hasSelectedText() ? Text2->selectionLength() : 0;
}

// The first edit of the stand-in replaces it: the box then holds exactly what the
// user typed or pasted there, stars included, and none of the stand-in. The typed
// text is told from the stand-in by where it went in (the cursor or the selection
// before the edit), never by what it looks like. An edit that only took characters
// away (Backspace, Delete) empties the box.
void frmYHGL::Text2_Edited(const QString& text) {
    if (!m_maskShown)
        return;
    m_maskShown = false;
    const QString mask = passwordMask();
    const qsizetype start = std::clamp<qsizetype>(m_editStart, 0, mask.size());
    const qsizetype replaced = std::clamp<qsizetype>(m_editLength, 0, mask.size() - start);
    const qsizetype inserted = text.size() - (mask.size() - replaced);
    QString typed;
    if (inserted > 0 && text.startsWith(mask.left(start)) &&
        text.endsWith(mask.mid(start + replaced)))
        typed = text.mid(start, inserted);
    Text2->setText(typed);
    Text2->setCursorPosition(int(typed.size()));
}

bool frmYHGL::checkEntries() {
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

void frmYHGL::writeOwnColumns(Recordset* rs) {
    // Only a password the user typed is stored, as its salted hash: whatever the box
    // holds once the user edited it, even what looks like the stand-in. A box that
    // still holds the stand-in leaves the column alone, so that a password changed
    // meanwhile (in the password dialog) is not put back.
    if (!m_maskShown) {
        rs->Fields(C::Password).setValue(PasswordHash::hash(Text2->text()));
        m_hashWritten = true;
    }
}

void frmYHGL::fillOwnColumns(Recordset* rs) {
    // A Save that stored a hash ends here (ShowCurrentRow after the write).
    if (m_hashWritten && !rs->hasPendingChanges())
        flushPasswordTraces();
    // A stored password shows as the stand-in, whatever its length; a user with
    // no password at all shows an empty box, as the login takes one.
    const QVariant stored = rs->Fields(C::Password).Value();
    m_maskShown = !stored.isNull() && !stored.toString().isEmpty();
    Text2->setText(m_maskShown ? passwordMask() : QString());
    rememberCaret();
}

// The replaced password's hash must not linger in the write-ahead log.
void frmYHGL::flushPasswordTraces() {
    m_hashWritten = false;
    Adodc1->flushLog();
}
