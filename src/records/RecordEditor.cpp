/*
 * Carries one record at a time through add, modify, delete and save, for windows that supply the
 * field-specific hooks. Command1 or Command2 sets Editing, which holds back ShowCurrentRow so that
 * moves in the grid leave the typed text alone; Command4 writes the editor through writeColumns
 * and, once that succeeds, clears the flag. A modification also remembers its row's key in
 * m_editKey. A window must create its buttons and data controls before it places buttons or opens
 * a source.
 */
#include "records/RecordEditor.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "shell/DataGrid.h"
#include "shell/Mdl_Main.h"
#include "shell/Twips.h"

#include <QPushButton>

// The hooks are pure virtual here, so nothing that reaches them may run in this constructor; a
// window loads its data from its own.
RecordEditor::RecordEditor(const QString& objectName, const QString& caption, int innerWidth,
                           int innerHeight, QWidget* parent)
    : ChildWindow(objectName, caption, innerWidth, innerHeight, parent) {}

void RecordEditor::createButtons(QWidget* parent) {
    auto make = [parent](const char* name, const QString& text) {
        auto* b = new QPushButton(text, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    Command1 = make("Command1", QStringLiteral("添加"));
    Command2 = make("Command2", QStringLiteral("修改"));
    Command3 = make("Command3", QStringLiteral("删除"));
    Command4 = make("Command4", QStringLiteral("保存"));
    connect(Command1, &QPushButton::clicked, this, &RecordEditor::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &RecordEditor::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &RecordEditor::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &RecordEditor::Command4_Click);
}

void RecordEditor::createDataControls(const QString& gridCaption, int adodcHeight) {
    Adodc1 = new DataControl(QStringLiteral("Adodc1"), this);
    Adodc1->ConnectionString = Mdl_Main::ConnStr;
    Adodc1->Height = adodcHeight;
    DataGrid1 = new DataGrid(QStringLiteral("DataGrid1"), gridCaption, this);
    DataGrid1->setDataSource(Adodc1);
    connect(DataGrid1, &DataGrid::Click, this, &RecordEditor::ShowCurrentRow);
    connect(DataGrid1, &DataGrid::RowColChange, this, &RecordEditor::ShowCurrentRow);
}

void RecordEditor::placeButtons(std::initializer_list<QRect> places) {
    QPushButton* buttons[] = {Command1, Command2, Command3, Command4};
    int i = 0;
    for (const QRect& r : places)
        if (i < 4)
            Twips::place(buttons[i++], r.x(), r.y(), r.width(), r.height());
}

void RecordEditor::openRecordSource(const RecordSource& source) {
    Adodc1->setRecordSource(source);
    DataGrid1->setDataSource(Adodc1);
    Adodc1->Refresh();
    DataGrid1->ReBind();
}

Recordset* RecordEditor::recordset() const {
    return Adodc1 ? Adodc1->recordset() : nullptr;
}

QWidget* RecordEditor::controlForColumn(int) const {
    return nullptr;
}

// Each empty flag was worked out when the caller built the list, so a check cannot react to an
// earlier one.
bool RecordEditor::runChecks(std::initializer_list<EntryCheck> checks) {
    for (const EntryCheck& c : checks) {
        if (c.empty) {
            MessageBox::plain(this, QString::fromUtf8(c.message));
            c.control->setFocus();
            return false;
        }
    }
    return true;
}

// One button starts and abandons an add, and it stays enabled throughout. Answering no to the
// question leaves the typed text and the button states alone.
void RecordEditor::Command1_Click() {
    if (!Editing) {
        Editing = true;
        resetEditor();
        Command1->setText(QStringLiteral("放弃"));
        Command1->setEnabled(true);
        Command2->setEnabled(false);
        Command3->setEnabled(false);
        Command4->setEnabled(true);
        return;
    }
    if (MessageBox::askYes(this, QStringLiteral("确定取消添加新记录？"),
                           QStringLiteral("取消？"))) {
        // Cleared first, because ShowCurrentRow returns at once while Editing is set and the
        // captions would stay as they are.
        Editing = false;
        ShowCurrentRow();
    }
}

void RecordEditor::Command2_Click() {
    Recordset* rs = recordset();
    if (!Editing) {
        Editing = true;
        // A modification writes into this row, wherever the grid's current row is
        // moved meanwhile.
        m_editKey = rs ? rs->Bookmark() : 0;
        Command2->setText(QStringLiteral("放弃"));
        Command2->setEnabled(true);
        Command1->setEnabled(false);
        Command3->setEnabled(false);
        Command4->setEnabled(true);
        return;
    }
    if (MessageBox::askYes(this, QStringLiteral("确定取消修改当前记录？"),
                           QStringLiteral("取消？"))) {
        Editing = false;
        if (rs)
            rs->CancelBatch();
        m_editKey = 0;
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
    Command1->setText(QStringLiteral("添加"));
    Command1->setEnabled(true);
    Recordset* rs = recordset();
    if (!rs || rs->RecordCount() == 0) {
        Command2->setEnabled(false);
        Command3->setEnabled(false);
        Command4->setEnabled(false);
        return;
    }
    Command2->setText(QStringLiteral("修改"));
    Command2->setEnabled(true);
    Command3->setEnabled(true);
    Command4->setEnabled(false);
    if (!rs->Eof())
        fillEditor(rs);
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
    if (!checkEntries())
        return;
    Recordset* rs = recordset();
    if (!rs)
        return;
    // Command2_Click disables Command1 and Command1_Click leaves it enabled, so an enabled
    // Command1 means an add. The position is read now because the duplicate search below moves it.
    const bool adding = Command1->isEnabled();
    const qint64 before = rs->Bookmark();
    if (!adding) {
        if (!saveModification(rs))
            return; // the modification stays under way
    } else {
        // Only an add is checked for duplicates. Find leaves the set on the matching row, so a hit
        // ends the add and ShowCurrentRow replaces the typed text with the existing record.
        if (const auto dup = duplicateRule(); dup && rs->RecordCount() != 0) {
            rs->MoveFirst();
            rs->Find(dup->column, dup->key);
            if (!rs->Eof()) {
                MessageBox::show(this, dup->message, dup->buttons, dup->icon, dup->title);
                Editing = false;
                ShowCurrentRow();
                return;
            }
        }
        rs->AddNew();
        writeColumns(rs);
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
    Editing = false;
    m_editKey = 0;
    ShowCurrentRow();
}

// Returns true only once the row is written. On false Command4_Click stops and the modification
// goes on with its typed text, except after a conflict on the loaded set, which ends it here.
bool RecordEditor::saveModification(Recordset* rs) {
    if (m_editKey == 0) {
        MessageBox::plain(this,
                          QStringLiteral("没有要修改的记录：请放弃这次修改，再选择一条记录。"));
        return false;
    }
    // Fails if the loaded set lacks the row. In frmFJXX, for instance, choosing another hotel
    // during a modification reloads the set with that hotel's room types, so a key of 12 from the
    // former hotel is not found and the separate set below is used.
    if (rs->setBookmark(m_editKey)) {
        writeColumns(rs);
        if (!rs->UpdateBatch()) {
            reportRefusal(QStringLiteral("无法保存：\n"), rs);
            rs->CancelBatch();
            if (rs->lastErrorIsConflict()) {
                // Another desk changed or deleted the row meanwhile: the modification
                // ends and the row is shown as it is now.
                Editing = false;
                m_editKey = 0;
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
    auto own = Recordset::open(Mdl_Main::ConnStr,
                               RecordSource::table(rs->table().name)
                                   .where(rs->table().keyName(), RecordSource::Op::Eq, m_editKey));
    // Filtered by key, this set holds the row or nothing, so Eof means the row is gone. The set is
    // freed on return and its refused changes go with it, so it needs no CancelBatch.
    own->MoveFirst();
    if (own->Eof()) {
        MessageBox::info(this, QStringLiteral("无法保存：这条记录已被删除。"));
        return false;
    }
    writeColumns(own.get());
    if (!own->UpdateBatch()) {
        reportRefusal(QStringLiteral("无法保存：\n"), own.get());
        return false;
    }
    return true;
}
