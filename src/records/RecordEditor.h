// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/RecordSource.h"
#include "shell/ChildWindow.h"
#include "shell/MessageBox.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <vector>

class ComboBox;
class DataControl;
class DataGrid;
class DatePicker;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class Recordset;
class Session;

// What the five record windows share: the mode and the Editing flag, the four
// buttons and their states, add / modify / delete with their confirmations, and
// ShowCurrentRow, Add's reset and Save with its checks, driven by each window's
// table of bindings (which control shows and writes which column, how the value
// converts, which entry Save requires) and its duplicate rule. Each window supplies
// only what differs beyond that: checks of its own, and the columns it fills or
// writes itself.
class RecordEditor : public ChildWindow {
    Q_OBJECT

public:
    // What the editor is doing. Opened: no row shown yet since the window opened;
    // the buttons keep their design states, and Save appends, as 添加 is enabled
    // (the orders window stays so after its load until a row is first shown).
    enum class Mode { Opened, Browsing, Adding, Modifying };

private:
    Mode m_mode = Mode::Opened; // before Editing, which reads it

public:
    RecordEditor(Session& session, const QString& objectName, const QString& caption,
                 int innerWidth, int innerHeight, QWidget* parent = nullptr);

    // The session the window works in: its connection string, the user.
    Session& session() const { return m_session; }

    Mode mode() const { return m_mode; }

    // True while an add or a modification is under way, as read from the mode; the
    // mode is the only state, so this cannot be set.
    class EditingFlag {
    public:
        explicit EditingFlag(const Mode& mode) : m_mode(mode) {}
        operator bool() const { return m_mode == Mode::Adding || m_mode == Mode::Modifying; }

    private:
        const Mode& m_mode;
    };
    const EditingFlag Editing{m_mode};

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
    // How a column's value and its control's content convert into each other.
    enum class Convert {
        Text,      // a text box: the value as text; written as typed
        ComboText, // a combo box's text, chosen or typed
        StarIndex, // the star rating's list: entry i for a rating of i + 1, no entry for
                   // any other value; written as the entry's rating (0 for none)
        Date,      // a date picker: the date, blank for none; a blank picker writes null
        Check,     // a check box: checked for any value but 0; written as 1 or 0
        Own,       // filled and written by the window itself (fillOwnColumns,
                   // writeOwnColumns); bound for the focus after a refusal
    };

    // One column's control.
    struct Binding {
        int column;
        QWidget* control;
        Convert convert;
        bool filled = true; // ShowCurrentRow fills the control from the row; Add resets it
        // Save's message when the control is left empty; none: it may be empty.
        const char* missing = nullptr;
        bool focusOnAdd = false; // Add puts the focus into the control

        // One factory a kind of control, so that each conversion gets the control it
        // expects.
        static Binding text(int column, QLineEdit* box);
        static Binding comboText(int column, QComboBox* box);
        static Binding starIndex(int column, ComboBox* box);
        static Binding date(int column, DatePicker* picker);
        static Binding check(int column, QCheckBox* box);
        static Binding own(int column, QWidget* control);
        // Written on Save, but neither filled when a row is shown nor reset by Add.
        Binding writtenOnly() const;
        // Save refuses an empty control with 'message' (OK, no icon, the
        // application's title) and puts the focus into it; the checks run in the
        // table's order.
        Binding required(const char* message) const;
        // Add puts the focus here once the editor is reset.
        Binding firstOnAdd() const;
    };

    // Where ShowCurrentRow reads the values it fills the editor with.
    enum class FillFrom {
        Record,    // the record set's current row
        GridTexts, // the texts the grid shows in its current row
    };

    // The window's bindings, one for each column its editor shows or writes.
    void bind(std::vector<Binding> bindings, FillFrom from = FillFrom::Record);

    struct DuplicateRule {
        int column; // key column; the key is the text of the control bound to it
        QString message;
        MessageBox::Buttons buttons = MessageBox::Buttons::Ok;
        MessageBox::Icon icon = MessageBox::Icon::None;
        QString title; // empty: the application's title
    };

    // The rule an add keeps to; an editor without one adds any record.
    void setDuplicateRule(int column, const QString& message,
                          MessageBox::Buttons buttons = MessageBox::Buttons::Ok,
                          MessageBox::Icon icon = MessageBox::Icon::None,
                          const QString& title = QString()) {
        m_duplicateRule = DuplicateRule{column, message, buttons, icon, title};
    }

    // Creates the four buttons (captions, objectNames) as children of 'parent', and
    // places Command1, Command2, Command3 and Command4, in that order, at their
    // design places (twips: left, top, width, height).
    void createButtons(QWidget* parent, std::initializer_list<QRect> places);
    // Points Adodc1 at a source, binds DataGrid1 to it, opens the record set and
    // has the grid show it afresh.
    void openRecordSource(const RecordSource& source);

    // Creates Adodc1 and DataGrid1, docked below the editor's frame by the layout
    // rule (the frame's design size in twips; Adodc1's height counts), and connects
    // the grid's clicks and the user's moves of its current row to ShowCurrentRow.
    void createDataControls(const QString& gridCaption, QWidget* frame, int frameWidth,
                            int frameHeight, Rule rule = Rule::Full, int adodcHeight = 330);

    // Add, after the bound controls are reset: what the window resets itself.
    virtual void resetEditor() {}
    // Save, once every required entry is there: the window's own checks. A failure
    // tells the user and returns false.
    virtual bool checkEntries() { return true; }
    // Row to editor, in ShowCurrentRow after the bound controls: what the window
    // shows itself.
    virtual void fillOwnColumns(Recordset*) {}
    // Editor to row, in Save after the bound columns: what the window writes itself,
    // on every save, whatever the user changed.
    virtual void writeOwnColumns(Recordset*) {}

    // Reports a refused write and puts the focus where the user can mend it.
    void reportRefusal(const QString& what, Recordset* rs);

private:
    void endEdit();
    // An edit is under way: its button ('cancel') turns into 放弃, 保存 is enabled,
    // the other two are not.
    void showEditing(QPushButton* cancel);
    void followOtherDesks();
    // A new record's first state in every control the table resets.
    void resetBound();
    // The first required entry left empty: its message, the focus into it, false.
    bool checkRequired();
    bool saveModification(Recordset* rs);
    void fillEditor(Recordset* rs);
    void writeEditor(Recordset* rs, bool everyColumn);
    // Sets a bound column from its control. An add sets every column. A
    // modification sets only those the user changed: whose control holds something
    // else than when the row was shown; a value put back as it was is no change. So a
    // save leaves alone what another program wrote meanwhile into a column this desk
    // did not touch, and a value the editor cannot show as stored (a time of day, a
    // right of 2) stays as it is.
    void writeColumn(Recordset* rs, const Binding& b, bool everyColumn);
    void rememberShown(Recordset* rs);
    // A value of the row into its control.
    static void fillControl(const Binding& b, const QVariant& value);
    // What a control writes into its column. Texts go over as typed: a column that
    // takes numbers only refuses anything else, naming the column.
    static QVariant controlValue(const Binding& b);
    QWidget* controlForColumn(int column) const;

    Session& m_session;
    std::vector<Binding> m_bindings;
    FillFrom m_fillFrom = FillFrom::Record;
    std::optional<DuplicateRule> m_duplicateRule;
    qint64 m_editKey = 0; // the row a modification writes into
    // The row the editor was last filled from, and what each bound control showed
    // then.
    qint64 m_shownKey = 0;
    QHash<const QWidget*, QVariant> m_shown;
};
