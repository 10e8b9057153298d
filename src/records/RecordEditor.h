#pragma once

#include "data/RecordSource.h"
#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"

#include <QRect>
#include <QString>
#include <initializer_list>
#include <optional>

class DataControl;
class DataGrid;
class QPushButton;
class Recordset;

// What the five record windows share: the Editing flag, the four buttons and
// their states, add / modify / delete with their confirmations, and the common
// frames of ShowCurrentRow and Save. Each window supplies what differs: the reset
// of its editor, its checks, its duplicate rule, and which control shows and
// writes which column.
class RecordEditor : public ChildWindow {
    Q_OBJECT
public:
    RecordEditor(const QString& objectName, const QString& caption, int innerWidth, int innerHeight,
                 QWidget* parent = nullptr);

    bool Editing = false;

    QPushButton* Command1 = nullptr; // 添加 / 放弃
    QPushButton* Command2 = nullptr; // 修改 / 放弃
    QPushButton* Command3 = nullptr; // 删除
    QPushButton* Command4 = nullptr; // 保存
    DataControl* Adodc1 = nullptr;
    DataGrid* DataGrid1 = nullptr;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void ShowCurrentRow();

    // The record set the editor reads and writes.
    Recordset* recordset() const;

protected:
    struct DuplicateRule {
        QString column; // key column
        QString key;    // the key control's text
        QString message;
        MessageBox::Buttons buttons = MessageBox::Buttons::Ok;
        MessageBox::Icon icon = MessageBox::Icon::None;
        QString title; // empty: the application's title
    };

    // Creates the four buttons (captions, objectNames) as children of 'parent';
    // the window places them.
    void createButtons(QWidget* parent);
    // Places Command1, Command2, Command3 and Command4, in that order, at their
    // design places (twips: left, top, width, height).
    void placeButtons(std::initializer_list<QRect> places);
    // Points Adodc1 at a source, binds DataGrid1 to it, opens the record set and
    // has the grid show it afresh.
    void openRecordSource(const RecordSource& source);

    // Creates Adodc1 and DataGrid1 and connects the grid's clicks and the user's
    // moves of its current row to ShowCurrentRow.
    void createDataControls(const QString& gridCaption, int adodcHeight = 330);

    // One check of Save: the control, whether its entry is missing, and the message.
    struct EntryCheck {
        QWidget* control;
        bool empty;
        const char* message;
    };
    // Runs the checks in order; the first that fails shows its message (OK, no
    // icon, the application's title), puts the focus into its control and
    // returns false.
    bool runChecks(std::initializer_list<EntryCheck> checks);

    // Add: empties the editor for a new record.
    virtual void resetEditor() = 0;
    // Save's own checks, in order: shows the first failure's message, puts the
    // focus into its control and returns false.
    virtual bool checkEntries() = 0;
    // The duplicate rule of an add; none by default.
    virtual std::optional<DuplicateRule> duplicateRule() const { return std::nullopt; }
    // Editor to row, when saving.
    virtual void writeColumns(Recordset* rs) = 0;
    // Row to editor, from ShowCurrentRow.
    virtual void fillEditor(Recordset* rs) = 0;
    // The control that holds a column, to put the focus on after a refusal.
    virtual QWidget* controlForColumn(int column) const;

    // Reports a refused write and puts the focus where the user can mend it.
    void reportRefusal(const QString& what, Recordset* rs);

private:
    bool saveModification(Recordset* rs);

    qint64 m_editKey = 0; // the row a modification writes into
};
