// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/RecordEditor.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "shell/ComboBox.h"
#include "shell/Controls.h"
#include "shell/DataGrid.h"
#include "shell/DatePicker.h"
#include "shell/ReadFailure.h"
#include "shell/Session.h"
#include "shell/Twips.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>

namespace {
// What a control holds, as the user changes it.
QVariant controlState(const QWidget* w) {
    if (auto* picker = qobject_cast<const DatePicker*>(w))
        return picker->Value();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked();
    return {};
}
} // namespace

RecordEditor::Binding RecordEditor::Binding::text(int column, QLineEdit* box) {
    return {column, box, Convert::Text};
}
RecordEditor::Binding RecordEditor::Binding::comboText(int column, QComboBox* box) {
    return {column, box, Convert::ComboText};
}
RecordEditor::Binding RecordEditor::Binding::starIndex(int column, ComboBox* box) {
    return {column, box, Convert::StarIndex};
}
RecordEditor::Binding RecordEditor::Binding::date(int column, DatePicker* picker) {
    return {column, picker, Convert::Date};
}
RecordEditor::Binding RecordEditor::Binding::check(int column, QCheckBox* box) {
    return {column, box, Convert::Check};
}
RecordEditor::Binding RecordEditor::Binding::own(int column, QWidget* control) {
    return {column, control, Convert::Own};
}
RecordEditor::Binding RecordEditor::Binding::writtenOnly() const {
    Binding b = *this;
    b.filled = false;
    return b;
}
RecordEditor::Binding RecordEditor::Binding::required(const char* message) const {
    Binding b = *this;
    b.missing = message;
    return b;
}
RecordEditor::Binding RecordEditor::Binding::firstOnAdd() const {
    Binding b = *this;
    b.focusOnAdd = true;
    return b;
}

void RecordEditor::resetBound() {
    QWidget* focus = nullptr;
    for (const Binding& b : m_bindings) {
        if (!b.filled)
            continue;
        QWidget* w = b.control;
        switch (b.convert) {
        case Convert::Text:
            static_cast<QLineEdit*>(w)->clear();
            break;
        case Convert::ComboText:
            static_cast<QComboBox*>(w)->setEditText(QString());
            break;
        case Convert::StarIndex: // a new hotel starts at one star
            static_cast<ComboBox*>(w)->setListIndex(0);
            break;
        case Convert::Date:
            static_cast<DatePicker*>(w)->setValue(QDate::currentDate());
            break;
        case Convert::Check:
            static_cast<QCheckBox*>(w)->setChecked(false);
            break;
        case Convert::Own:
            break;
        }
        if (b.focusOnAdd)
            focus = w;
    }
    if (focus)
        focus->setFocus();
}

bool RecordEditor::checkRequired() {
    for (const Binding& b : m_bindings) {
        if (b.missing && controlState(b.control).toString().isEmpty()) {
            MessageBox::plain(this, QString::fromUtf8(b.missing));
            b.control->setFocus();
            return false;
        }
    }
    return true;
}

void RecordEditor::fillControl(const Binding& b, const QVariant& value) {
    QWidget* w = b.control;
    switch (b.convert) {
    case Convert::Text:
        static_cast<QLineEdit*>(w)->setText(Controls::asText(value));
        break;
    case Convert::ComboText:
        static_cast<QComboBox*>(w)->setEditText(Controls::asText(value));
        break;
    case Convert::StarIndex: {
        bool ok = false;
        const int stars = value.toInt(&ok);
        static_cast<ComboBox*>(w)->setListIndex(ok && stars >= 1 && stars <= 5 ? stars - 1 : -1);
        break;
    }
    case Convert::Date:
        static_cast<DatePicker*>(w)->setValue(value);
        break;
    case Convert::Check:
        static_cast<QCheckBox*>(w)->setChecked(value.toLongLong() != 0);
        break;
    case Convert::Own:
        break;
    }
}

QVariant RecordEditor::controlValue(const Binding& b) {
    const QWidget* w = b.control;
    switch (b.convert) {
    case Convert::Text:
        return static_cast<const QLineEdit*>(w)->text();
    case Convert::ComboText:
        return static_cast<const QComboBox*>(w)->currentText();
    case Convert::StarIndex:
        return qint16(static_cast<const ComboBox*>(w)->ListIndex() + 1);
    case Convert::Date:
        return static_cast<const DatePicker*>(w)->Value();
    case Convert::Check:
        return qint16(static_cast<const QCheckBox*>(w)->isChecked() ? 1 : 0);
    case Convert::Own:
        break;
    }
    return {};
}

RecordEditor::RecordEditor(Session& session, const QString& objectName, const QString& caption,
                           int innerWidth, int innerHeight, QWidget* parent)
    : ChildWindow(objectName, caption, innerWidth, innerHeight, parent), m_session(session) {}

void RecordEditor::createButtons(QWidget* parent, std::initializer_list<QRect> places) {
    const char* const names[] = {"Command1", "Command2", "Command3", "Command4"};
    const QString captions[] = {QStringLiteral("添加"), QStringLiteral("修改"),
                                QStringLiteral("删除"), QStringLiteral("保存")};
    QPushButton* buttons[4] = {};
    int i = 0;
    for (const QRect& r : places) {
        if (i == 4)
            break;
        buttons[i] =
            Controls::button(parent, names[i], captions[i], r.x(), r.y(), r.width(), r.height());
        buttons[i]->setAutoDefault(false);
        ++i;
    }
    Command1 = buttons[0];
    Command2 = buttons[1];
    Command3 = buttons[2];
    Command4 = buttons[3];
    connect(Command1, &QPushButton::clicked, this, &RecordEditor::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &RecordEditor::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &RecordEditor::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &RecordEditor::Command4_Click);
}

void RecordEditor::createDataControls(const QString& gridCaption, QWidget* frame, int frameWidth,
                                      int frameHeight, Rule rule, int adodcHeight) {
    Adodc1 = Controls::dataControl(this, "Adodc1", m_session.ConnStr, adodcHeight);
    DataGrid1 = new DataGrid(QStringLiteral("DataGrid1"), gridCaption, this);
    DataGrid1->setDataSource(Adodc1);
    setLayoutControls(frame, frameWidth, frameHeight, DataGrid1, Adodc1, rule);
    followOtherDesks();
    connect(DataGrid1, &DataGrid::Click, this, &RecordEditor::ShowCurrentRow);
    connect(DataGrid1, &DataGrid::RowColChange, this, &RecordEditor::ShowCurrentRow);
}

void RecordEditor::followOtherDesks() {
    // The list follows other desks' commits, except during an add or a modification:
    // then it stays as it is and catches up when the edit ends (ShowCurrentRow).
    Adodc1->Follows = true;
    Adodc1->HoldWhile = [this] { return Editing; };
    connect(Adodc1, &DataControl::refreshed, this, [this] {
        if (Recordset* rs = recordset())
            connect(rs, &Recordset::followed, this, [this](bool current) {
                // While browsing, the editor shows the current row as it is now.
                if (current && !Editing)
                    ShowCurrentRow();
            });
    });
}

void RecordEditor::openRecordSource(const RecordSource& source) {
    Adodc1->setRecordSource(source);
    DataGrid1->setDataSource(Adodc1);
    ReadFailure::refresh(this, Adodc1);
    DataGrid1->ReBind();
}

Recordset* RecordEditor::recordset() const {
    return Adodc1 ? Adodc1->recordset() : nullptr;
}

void RecordEditor::bind(std::vector<Binding> bindings, FillFrom from) {
    m_bindings = std::move(bindings);
    m_fillFrom = from;
}

QWidget* RecordEditor::controlForColumn(int column) const {
    for (const Binding& b : m_bindings)
        if (b.column == column)
            return b.control;
    return nullptr;
}

void RecordEditor::endEdit() {
    m_mode = Mode::Browsing;
    m_editKey = 0;
}

void RecordEditor::showEditing(QPushButton* cancel) {
    cancel->setText(QStringLiteral("放弃"));
    cancel->setEnabled(true);
    for (QPushButton* b : {Command1, Command2, Command3})
        if (b != cancel)
            b->setEnabled(false);
    Command4->setEnabled(true);
}

void RecordEditor::Command1_Click() {
    if (!Editing) {
        m_mode = Mode::Adding;
        resetBound();
        resetEditor();
        showEditing(Command1);
        return;
    }
    if (MessageBox::askYes(this, QStringLiteral("确定取消添加新记录？"),
                           QStringLiteral("取消？"))) {
        endEdit();
        ShowCurrentRow();
    }
}

void RecordEditor::Command2_Click() {
    Recordset* rs = recordset();
    if (!Editing) {
        m_mode = Mode::Modifying;
        // A modification writes into this row, wherever the grid's current row is
        // moved meanwhile.
        m_editKey = rs ? rs->Bookmark() : 0;
        showEditing(Command2);
        return;
    }
    if (MessageBox::askYes(this, QStringLiteral("确定取消修改当前记录？"),
                           QStringLiteral("取消？"))) {
        endEdit();
        if (rs)
            rs->CancelBatch();
        ShowCurrentRow();
    }
}

void RecordEditor::Command3_Click() {
    Recordset* rs = recordset();
    if (!rs || rs->Eof() || rs->Bookmark() == 0) {
        MessageBox::plain(this, QStringLiteral("没有选中要删除的记录。"));
        return;
    }
    if (!MessageBox::askYes(this, QStringLiteral("确定删除当前记录？"), QStringLiteral("删除？")))
        return;
    if (!rs->Delete()) {
        MessageBox::info(this, QStringLiteral("无法删除这条记录：") + rs->lastError());
        if (!rs->lastErrorIsConflict())
            return;
    }
    rs->MoveNext();
    // With the last row deleted, MoveNext runs past the end. MoveLast then returns to a row that
    // remains; in an emptied set there is none, and ShowCurrentRow disables modify, delete and
    // save.
    if (rs->Eof() && rs->RecordCount() != 0)
        rs->MoveLast();
    ShowCurrentRow();
}

void RecordEditor::ShowCurrentRow() {
    if (Editing)
        return;
    m_mode = Mode::Browsing;
    Recordset* rs = recordset();
    if (rs)
        rs->catchUp(); // what other desks committed during an edit
    Command1->setText(QStringLiteral("添加"));
    Command1->setEnabled(true);
    if (!rs || rs->RecordCount() == 0) {
        // Nothing to modify; an edit that ended here leaves no "放弃" behind.
        Command2->setText(QStringLiteral("修改"));
        Command2->setEnabled(false);
        Command3->setEnabled(false);
        Command4->setEnabled(false);
        return;
    }
    Command2->setText(QStringLiteral("修改"));
    Command2->setEnabled(true);
    Command3->setEnabled(true);
    Command4->setEnabled(false);
    if (!rs->Eof()) {
        fillEditor(rs);
        rememberShown(rs);
    }
}

void RecordEditor::fillEditor(Recordset* rs) {
    for (const Binding& b : m_bindings)
        if (b.filled)
            fillControl(b, m_fillFrom == FillFrom::GridTexts
                               ? QVariant(DataGrid1->Columns(b.column))
                               : rs->Fields(b.column).Value());
    fillOwnColumns(rs);
}

void RecordEditor::rememberShown(Recordset* rs) {
    m_shownKey = rs->Bookmark();
    m_shown.clear();
    for (const Binding& b : m_bindings)
        m_shown.insert(b.control, controlState(b.control));
}

void RecordEditor::writeColumn(Recordset* rs, const Binding& b, bool everyColumn) {
    if (!everyColumn) {
        const auto shown = m_shown.constFind(b.control);
        if (shown != m_shown.constEnd() && *shown == controlState(b.control))
            return; // as it was shown: not changed
    }
    rs->Fields(b.column).setValue(controlValue(b));
}

void RecordEditor::writeEditor(Recordset* rs, bool everyColumn) {
    for (const Binding& b : m_bindings)
        if (b.convert != Convert::Own)
            writeColumn(rs, b, everyColumn);
    writeOwnColumns(rs);
}

void RecordEditor::reportRefusal(const QString& what, Recordset* rs) {
    MessageBox::info(this, what + rs->lastError());
    // The refused column's name becomes an index through the table, and the window's
    // controlForColumn turns that into a control; a column without one leaves the focus alone.
    const QString column = rs->lastErrorColumn();
    if (!column.isEmpty())
        if (QWidget* w = controlForColumn(rs->table().indexOf(column)))
            w->setFocus();
}

void RecordEditor::Command4_Click() {
    if (!checkRequired() || !checkEntries())
        return;
    Recordset* rs = recordset();
    if (!rs)
        return;
    // Save appends but during a modification; 保存 is disabled while browsing.
    const bool adding = m_mode != Mode::Modifying;
    const qint64 before = rs->Bookmark();
    if (!adding) {
        if (!saveModification(rs))
            return; // the modification stays under way
    } else {
        if (const auto& dup = m_duplicateRule; dup && rs->RecordCount() != 0) {
            const QWidget* key = controlForColumn(dup->column);
            rs->MoveFirst();
            rs->Find(rs->FieldName(dup->column), controlState(key).toString());
            if (!rs->Eof()) {
                MessageBox::show(this, dup->message, dup->buttons, dup->icon, dup->title);
                endEdit();
                ShowCurrentRow();
                return;
            }
        }
        rs->AddNew();
        writeEditor(rs, true);
        if (!rs->UpdateBatch()) {
            // Nothing was written; the typed values stay in the editor, the add stays
            // under way, and saving again adds one row, not two.
            reportRefusal(QStringLiteral("无法保存：\n"), rs);
            rs->CancelBatch();
            // Back to the row that was current before the duplicate search moved on.
            if (before != 0)
                rs->setBookmark(before);
            return;
        }
    }
    // Written, though the connection dropped at its commit: the user is told so.
    const QString notice = rs->lastNotice();
    const qint64 saved = adding ? 0 : m_editKey;
    endEdit();
    if (saved != 0 && rs->indexOfKey(saved) < 0) {
        // The modification was written through a set of its own, the list showing
        // other rows since a choice reloaded it (another hotel's room types). The
        // list is read again; the saved row, now among its rows, is shown.
        ReadFailure::refresh(this, Adodc1);
        DataGrid1->ReBind();
        recordset()->setBookmark(saved);
    }
    ShowCurrentRow();
    if (!notice.isEmpty())
        MessageBox::info(this, notice);
}

bool RecordEditor::saveModification(Recordset* rs) {
    if (m_editKey == 0) {
        MessageBox::plain(this,
                          QStringLiteral("没有要修改的记录：请放弃这次修改，再选择一条记录。"));
        return false;
    }
    // The editor shows what was read of the row being modified unless the row shown
    // was another (then every column is the user's).
    const bool everyColumn = m_editKey != m_shownKey;
    if (rs->setBookmark(m_editKey)) {
        writeEditor(rs, everyColumn);
        if (!rs->UpdateBatch()) {
            reportRefusal(QStringLiteral("无法保存：\n"), rs);
            rs->CancelBatch();
            if (rs->lastErrorIsConflict()) {
                // Another desk changed or deleted the row meanwhile: the modification
                // ends and the row is shown as it is now.
                endEdit();
                if (rs->Bookmark() == 0) {
                    rs->MoveNext();
                    if (rs->Eof() && rs->RecordCount() != 0)
                        rs->MoveLast();
                }
                ShowCurrentRow();
            }
            return false;
        }
        return true;
    }
    // The list shows other rows now (another choice reloaded it): the row being
    // modified is written through a set of its own.
    auto own = Recordset::open(m_session.ConnStr,
                               RecordSource::table(rs->table().name)
                                   .where(rs->table().keyName(), RecordSource::Op::Eq, m_editKey));
    own->MoveFirst();
    if (own->Eof()) {
        MessageBox::info(this, QStringLiteral("无法保存：这条记录已被删除。"));
        return false;
    }
    writeEditor(own.get(), everyColumn);
    if (!own->UpdateBatch()) {
        reportRefusal(QStringLiteral("无法保存：\n"), own.get());
        return false;
    }
    if (!own->lastNotice().isEmpty())
        MessageBox::info(this, own->lastNotice());
    return true;
}
