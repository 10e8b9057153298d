// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordWindows.h"

#include "data/DataControl.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/DataGrid.h"
#include "shell/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

// A control the test expects and the window lacks fails the test that asked for it.
static void missing(const char* kind, const char* name) {
    QTest::qFail(qPrintable(QString("no %1 named %2").arg(kind, name)), __FILE__, __LINE__);
}

void setText(QWidget* w, const char* name, const QString& text) {
    if (auto* e = w->findChild<QLineEdit*>(QString::fromLatin1(name)))
        e->setText(text);
    else
        missing("line edit", name);
}

void setComboText(QWidget* w, const char* name, const QString& text) {
    if (auto* c = w->findChild<QComboBox*>(QString::fromLatin1(name)))
        c->setEditText(text);
    else
        missing("combo box", name);
}

const QList<WindowCase>& windows() {
    static const QList<WindowCase> all = {
        {"frmJDXX", Schema::Hotels, 1,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::Hotels, {key, 3, "某路1号"});
         },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setText(w, "Text2", "新地址");
         }},
        {"frmFJXX", Schema::RoomTypes, 2,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::RoomTypes, {"某酒店", key, 300, 250, 400});
         },
         [](QWidget* w, const QString& key) {
             setComboText(w, "Combo2", key);
             setText(w, "Text1", "310");
             setText(w, "Text2", "260");
             setText(w, "Text3", "410");
         },
         true,
         [](TestDb& db) {
             // The window shows the first hotel's room types.
             db.insert(Schema::Hotels, {"某酒店", 3, "某路1号"});
             db.insert(Schema::Hotels, {"别的酒店", 2, "某路2号"});
         },
         [](QWidget* w) {
             auto* c = w->findChild<QComboBox*>("Combo2");
             return c ? c->currentText() : QString("<no Combo2>");
         }},
        {"frmYGBJ", Schema::Salespersons, 1,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::Salespersons,
                       {key, "男", "1980-02-03", "13900000000", "010-1234", "191", "某街3号"});
         },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setComboText(w, "Combo1", "女");
             setText(w, "Text2", "13800000000");
             setText(w, "Text3", "021-5678");
             setText(w, "Text4", "192");
             setText(w, "Text5", "新住址");
         }},
        {"frmYHGL",
         Schema::Users,
         1,
         [](TestDb& db, const QString& key) { db.addUser(key, "口令", true, false, true, false); },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setText(w, "Text2", "新口令");
             if (auto* c = w->findChild<QCheckBox*>("Check2"))
                 c->setChecked(true);
             else
                 missing("check box", "Check2");
         },
         true,
         {},
         {},
         "确定？"},
        // The orders window opens in its design states and shows a row only once the
        // user clicks one; with no row to click, "browsing empty" is not reached.
        {"frmDDXX",
         Schema::Orders,
         1,
         [](TestDb& db, const QString& key) {
             db.insert(Schema::Orders, {key, "某酒店", "李四", "标准间", 2, 1, "2024-01-01"});
         },
         [](QWidget* w, const QString& key) {
             setText(w, "Text1", key);
             setComboText(w, "Combo1", "某酒店");
             setComboText(w, "Combo2", "大床房");
             setText(w, "Text2", "3");
             setText(w, "Text3", "1");
         },
         false,
         {},
         {},
         {},
         [](RecordEditor* w) {
             if (w->DataGrid1->view()->model()->rowCount() != 0)
                 clickCell(w->DataGrid1, 0);
         },
         {"browsing empty"}},
        // Further windows add their row here.
    };
    return all;
}

void addWindowColumn() {
    QTest::addColumn<int>("which");
}

QString keyColumnName(const WindowCase& wc) {
    return SqlDialect::quote(Schema::table(wc.table)->columns[size_t(wc.keyColumn)].name);
}

void prepareDb(const WindowCase& wc, TestDb& db) {
    // The function is optional, and calling an empty std::function would throw.
    if (wc.prepare)
        wc.prepare(db);
}

QString shownKey(const WindowCase& wc, QWidget* w) {
    if (wc.shownKey)
        return wc.shownKey(w);
    auto* text1 = w->findChild<QLineEdit*>("Text1");
    return text1 ? text1->text() : QString("<no Text1>");
}

RecordEditor* openWindow(const QString& name, Session& session) {
    auto* w = qobject_cast<RecordEditor*>(WindowRegistry::create(name, session));
    if (w)
        w->show();
    for (const WindowCase& wc : windows())
        if (w && wc.window == name && wc.afterOpen)
            wc.afterOpen(w);
    return w;
}
QStringList numbered(int n, int width) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString("记录%1").arg(i, width, 10, QChar('0'));
    return out;
}

RecordEditor* openSeeded(const WindowCase& wc, TestDb& db, const QStringList& keys) {
    prepareDb(wc, db);
    for (const QString& k : keys)
        wc.seedRow(db, k);
    return openWindow(wc.window, db.session());
}

void startEdit(const WindowCase& wc, RecordEditor* w, bool adding, int row, const QString& key) {
    if (adding) {
        w->Command1->click();
    } else {
        clickCell(w->DataGrid1, row);
        w->Command2->click();
    }
    wc.fillValid(w, key);
}

// The boxes shown since the last call, without the window's own confirmation.
QList<MessageBox::Shown> takeShown(const WindowCase& wc) {
    QList<MessageBox::Shown> out = MessageBox::takeShown();
    if (!wc.ownConfirmation.isEmpty())
        out.removeIf([&](const MessageBox::Shown& s) { return s.title == wc.ownConfirmation; });
    return out;
}

void clickCell(DataGrid* grid, int row, int column) {
    QTableView* view = grid->view();
    const QModelIndex idx = view->model()->index(row, column);
    view->scrollTo(idx);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(idx).center());
}

void clickRowHeader(DataGrid* grid, int row) {
    QTableView* view = grid->view();
    view->scrollTo(view->model()->index(row, 0));
    QHeaderView* header = view->verticalHeader();
    const QPoint at(header->width() / 2,
                    header->sectionViewportPosition(row) + header->sectionSize(row) / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

bool clickBelowLastRow(DataGrid* grid) {
    QTableView* view = grid->view();
    const int rows = view->model()->rowCount();
    const int below =
        rows == 0 ? 0 : view->rowViewportPosition(rows - 1) + view->rowHeight(rows - 1);
    const QPoint at(view->viewport()->width() / 4,
                    below + (view->viewport()->height() - below) / 2);
    if (below >= view->viewport()->height() || view->indexAt(at).isValid())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    return true;
}

QString gridCurrent(const DataGrid* grid) {
    QTableView* view = grid->view();
    QStringList selected;
    for (const QModelIndex& i : view->selectionModel()->selectedRows())
        selected << QString::number(i.row());
    const int current = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    return QString("%1 [%2]").arg(current).arg(selected.join(','));
}

QString buttonStates(const RecordEditor* w) {
    QStringList out;
    for (QPushButton* b : {w->Command1, w->Command2, w->Command3, w->Command4})
        out << b->text() + (b->isEnabled() ? "+" : "-");
    return out.join(' ');
}
