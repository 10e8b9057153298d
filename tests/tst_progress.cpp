// SPDX-License-Identifier: GPL-3.0-or-later
// Long exports and prints: the progress dialog and its count, 取消 in the middle
// (no file left, an old file kept), the page count asked about before a long
// print, and the chosen pages being the ones previewed and printed.
#include "TestSupport.h"

#include "data/DataControl.h"
#include "data/Recordset.h"
#include "data/RecordsetModel.h"
#include "data/Schema.h"
#include "shell/DataGrid.h"
#include "shell/FileDialog.h"
#include "shell/GridExport.h"
#include "shell/GridPrint.h"
#include "shell/MessageBox.h"
#include "shell/ProgressDialog.h"
#include "shell/Session.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QtEndian>
#include <functional>

namespace {
// A grid over the hotels table, filled with n rows by plain SQL.
struct HotelGrid {
    DataControl control{QStringLiteral("Adodc1")};
    DataGrid grid{QStringLiteral("DataGrid1"), QStringLiteral("酒店信息一览表")};
    HotelGrid(TestDb& db, int rows) {
        if (rows)
            QVERIFY(db.exec("INSERT INTO 酒店信息 (名称, 星级, 地址) WITH RECURSIVE n(i) AS "
                            "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) SELECT "
                            "'酒店' || i, i % 5 + 1, '路' || i FROM n",
                            {rows}));
        control.ConnectionString = db.session().ConnStr;
        control.setRecordSource(Schema::Hotels);
        control.Refresh();
        grid.setDataSource(&control);
        grid.ReBind();
        grid.resize(600, 300);
    }
};

// Calls act with a window once it has been shown, from the event loop that runs
// while it is up (a modal dialog's own loop, or the loop a long work lets run).
class WhenShown : public QObject {
public:
    WhenShown(const QString& name, std::function<void(QWidget*)> act)
        : m_name(name), m_act(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~WhenShown() override { qApp->removeEventFilter(this); }
    bool seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && !m_seen && o->isWidgetType() &&
            o->objectName() == m_name && static_cast<QWidget*>(o)->isWindow()) {
            m_seen = true;
            QPointer<QWidget> w = static_cast<QWidget*>(o);
            QTimer::singleShot(0, this, [this, w] {
                if (w)
                    m_act(w);
            });
        }
        return false;
    }

private:
    QString m_name;
    std::function<void(QWidget*)> m_act;
    bool m_seen = false;
};

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Clicks 取消 of a progress dialog once its bar reaches at, and records what the
// bar showed.
struct ProgressWatch {
    int maximum = -1;
    QList<int> values;
    QString label;
    bool clicked = false;
    WhenShown shown;
    ProgressWatch(const QString& name, int at)
        : shown(name, [this, at](QWidget* w) {
              auto* dialog = qobject_cast<ProgressDialog*>(w);
              if (!dialog)
                  return;
              maximum = dialog->bar()->maximum();
              values.append(dialog->bar()->value());
              QObject::connect(dialog->bar(), &QProgressBar::valueChanged, dialog,
                               [this, dialog, at](int v) {
                                   values.append(v);
                                   label = dialog->findChild<QLabel*>("ProgressLabel")->text();
                                   if (at >= 0 && v >= at && !clicked) {
                                       clicked = true;
                                       // A real click, from the event loop the work lets run.
                                       QPointer<QPushButton> b = dialog->cancelButton();
                                       QTimer::singleShot(0, b, [b] { click(b); });
                                   }
                               });
          }) {}
};

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int pdfPages(const QByteArray& pdf) {
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

// In the print preview 'w': the printer set to write the PDF file 'pdf', as the print
// button does once the print dialog has chosen it; then 'print' prints and the
// preview is closed. Returns the pages the preview showed.
int printPreviewTo(QWidget* w, const QString& pdf,
                   const std::function<void(QPrintPreviewWidget*)>& print) {
    auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
    auto* pane = w->findChild<QPrintPreviewWidget*>();
    const int previewed = pane->pageCount();
    dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog->printer()->setOutputFileName(pdf);
    print(pane);
    dialog->reject();
    return previewed;
}

// The text a PDF that Qt wrote draws on each of its pages, in the order drawn:
// each page's content stream read through the ToUnicode maps of its fonts.
class PdfText {
public:
    explicit PdfText(const QByteArray& pdf) : m_pdf(pdf) {
        const qsizetype xref = pdf.lastIndexOf("\nxref\n");
        if (xref < 0)
            return;
        QList<QByteArray> lines = pdf.mid(xref + 6, 200).split('\n');
        const int count = lines.value(0).split(' ').value(1).toInt();
        qsizetype at = xref + 6 + lines.value(0).size() + 1;
        for (int n = 0; n < count; ++n, at += 20)
            m_offsets << pdf.mid(at, 10).toLongLong();
        const QByteArray pagesObject =
            object(reference(object(reference(trailer(), "/Root")), "/Pages"));
        const QByteArray kids = pagesObject.mid(pagesObject.indexOf("/Kids"));
        static const QRegularExpression ref(QStringLiteral("(\\d+) 0 R"));
        const QString list = QString::fromLatin1(kids.left(kids.indexOf(']')));
        for (const QRegularExpressionMatch& m : ref.globalMatch(list))
            m_pages << pageText(m.captured(1).toInt());
    }
    const QStringList& pages() const { return m_pages; }

private:
    QByteArray trailer() const { return m_pdf.mid(m_pdf.lastIndexOf("trailer")); }

    // An object's text up to its stream or its end.
    QByteArray object(int n) const {
        const qsizetype at = m_offsets.value(n, -1);
        if (at < 0)
            return {};
        qsizetype end = m_pdf.indexOf("endobj", at);
        const qsizetype stream = m_pdf.indexOf("stream\n", at);
        if (stream >= 0 && stream < end)
            end = stream;
        return m_pdf.mid(at, end - at);
    }

    // The number of the object that key names in dict ("/Key 12 0 R").
    static int reference(const QByteArray& dict, const char* key) {
        const qsizetype at = dict.indexOf(key);
        if (at < 0)
            return -1;
        return dict.mid(at + qstrlen(key)).trimmed().split(' ').value(0).toInt();
    }

    QByteArray stream(int n) const {
        const QByteArray dict = object(n);
        const qsizetype start = m_offsets.value(n) + dict.size() + 7;
        const qsizetype at = dict.indexOf("/Length ");
        const QList<QByteArray> words = dict.mid(at + 8).simplified().split(' ');
        qsizetype length = words.value(0).toLongLong();
        if (words.value(2).startsWith('R'))
            length = object(words.value(0).toInt()).split('\n').value(1).trimmed().toLongLong();
        const QByteArray data = m_pdf.mid(start, length);
        if (!dict.contains("/FlateDecode"))
            return data;
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(data.size() * 8), sized.data());
        return qUncompress(sized + data);
    }

    // Glyph code to text, from a font's ToUnicode map.
    QHash<uint, QString> unicodeMap(int font) const {
        QHash<uint, QString> map;
        auto text = [](const QByteArray& hex) {
            const QByteArray bytes = QByteArray::fromHex(hex);
            QString s;
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                s += QChar(ushort((uchar(bytes[i]) << 8) | uchar(bytes[i + 1])));
            return s;
        };
        static const QRegularExpression hex(QStringLiteral("<([0-9A-Fa-f]+)>"));
        const QString cmap = QString::fromLatin1(stream(reference(object(font), "/ToUnicode")));
        for (const QString& line : cmap.split('\n')) {
            QStringList h;
            for (const QRegularExpressionMatch& m : hex.globalMatch(line))
                h << m.captured(1);
            if (h.size() == 2) { // <code> <text>
                map.insert(h[0].toUInt(nullptr, 16), text(h[1].toLatin1()));
            } else if (h.size() >= 3) { // <first> <last> <text> or [<text> ...]
                const uint first = h[0].toUInt(nullptr, 16);
                const uint last = h[1].toUInt(nullptr, 16);
                for (uint c = first; c <= last; ++c) {
                    if (line.contains('['))
                        map.insert(c, text(h.value(2 + int(c - first)).toLatin1()));
                    else
                        map.insert(c, QString(QChar(ushort(h[2].toUInt(nullptr, 16) + c - first))));
                }
            }
        }
        return map;
    }

    QString pageText(int page) const {
        const QByteArray dict = object(page);
        const QByteArray resources = object(reference(dict, "/Resources"));
        const QByteArray fonts = resources.mid(resources.indexOf("/Font"));
        static const QRegularExpression fontRef(QStringLiteral("/(F\\d+) (\\d+) 0 R"));
        QHash<QString, QHash<uint, QString>> maps;
        const QString fontList = QString::fromLatin1(fonts.left(fonts.indexOf(">>")));
        for (const QRegularExpressionMatch& m : fontRef.globalMatch(fontList))
            maps.insert(m.captured(1), unicodeMap(m.captured(2).toInt()));
        const QString content = QString::fromLatin1(stream(reference(dict, "/Contents")));
        static const QRegularExpression op(
            QStringLiteral("/(F\\d+) [\\d.]+ Tf|<([0-9A-Fa-f]+)> Tj"));
        QString out;
        QHash<uint, QString> current;
        for (const QRegularExpressionMatch& m : op.globalMatch(content)) {
            if (!m.captured(1).isEmpty()) {
                current = maps.value(m.captured(1));
                continue;
            }
            const QString codes = m.captured(2);
            for (qsizetype i = 0; i + 4 <= codes.size(); i += 4)
                out += current.value(codes.mid(i, 4).toUInt(nullptr, 16), QStringLiteral("?"));
        }
        // Qt maps the glyph of a space to a tab.
        return out.replace(QLatin1Char('\t'), QLatin1Char(' '));
    }

    QByteArray m_pdf;
    QList<qsizetype> m_offsets;
    QStringList m_pages;
};

// Replaces what a spin box holds, as the user does.
void typeInto(QSpinBox* box, int value) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::number(value));
}
} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportShowsProgressAndStops_data();
    void exportShowsProgressAndStops();
    void longPrintAsksForPages_data();
    void longPrintAsksForPages();
    void stoppedPrintLeavesNoFile();
    void aRangeAfterWrappedRowsStartsAtItsRow_data();
    void aRangeAfterWrappedRowsStartsAtItsRow();
    void stoppedCountAsksNothing();
};

void TestProgress::init() {
    MessageBox::reset();
    MessageBox::setScripted(true);
    FileDialog::reset();
    FileDialog::setScripted(true);
}

void TestProgress::cleanup() {
    MessageBox::reset();
    FileDialog::reset();
}

void TestProgress::exportShowsProgressAndStops_data() {
    QTest::addColumn<int>("cancelAt"); // -1: let it run
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("runs to the end") << -1 << false;
    QTest::newRow("runs to the end over an old file") << -1 << true;
    QTest::newRow("stopped early") << 1000 << false;
    QTest::newRow("stopped half way, an old file kept") << 10000 << true;
}

void TestProgress::exportShowsProgressAndStops() {
    QFETCH(int, cancelAt);
    QFETCH(bool, oldFile);
    const int rows = 20000;
    TestDb db;
    HotelGrid g(db, rows);
    const QString path = db.folder() + "/hotels.csv";
    const QByteArray old = "previous contents\r\n";
    if (oldFile) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const QStringList before = filesIn(db.folder());
    ProgressWatch watch(QStringLiteral("ExportProgress"), cancelAt);
    FileDialog::queueAnswer(path);
    g.grid.exportAction()->trigger();

    QVERIFY(watch.shown.seen());
    QCOMPARE(watch.maximum, rows);
    QVERIFY(watch.values.size() >= 2);
    QVERIFY(std::is_sorted(watch.values.begin(), watch.values.end()));
    if (cancelAt < 0) {
        QCOMPARE(watch.values.last(), rows);
        QCOMPARE(watch.label, QString("已导出 %1 / %1 行").arg(QLocale().toString(rows)));
        QCOMPARE(takeMessages(), QStringList{QString("已导出 %1 行到 %2。").arg(rows).arg(path)});
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF编号,名称,星级,地址\r\n1,酒店1,2,路1\r\n"));
        QVERIFY(bytes.endsWith(
            QString("\r\n%1,酒店%1,%2,路%1\r\n").arg(rows).arg(rows % 5 + 1).toUtf8()));
        QCOMPARE(bytes.count("\r\n"), rows + 1);
        QStringList after = before;
        if (!oldFile)
            after = QStringList(after << "hotels.csv"), after.sort();
        QCOMPARE(filesIn(db.folder()), after);
    } else {
        QVERIFY(watch.clicked);
        QVERIFY2(watch.values.last() < rows, "stopped before the end");
        QVERIFY(takeMessages().isEmpty());
        // Nothing new in the folder, no temporary file, the old file as it was.
        QCOMPARE(filesIn(db.folder()), before);
        if (oldFile)
            QCOMPARE(readAll(path), old);
    }
    // The dialog is gone with the work.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(w->objectName() != "ExportProgress");
}

void TestProgress::longPrintAsksForPages_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("from"); // 0: all pages; negative: from the end
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a few pages: all previewed, nothing asked") << 200 << false << 0 << 0 << false;
    QTest::newRow("a long list: the first pages") << 20000 << true << 1 << 3 << false;
    QTest::newRow("a long list: pages in the middle") << 20000 << true << 5 << 9 << false;
    QTest::newRow("a long list: the last pages") << 20000 << true << -2 << 0 << false;
    QTest::newRow("a long list: typed the wrong way round") << 20000 << true << 8 << 6 << false;
    QTest::newRow("a long list: cancelled") << 20000 << true << 1 << 3 << true;
}

void TestProgress::longPrintAsksForPages() {
    QFETCH(int, rows);
    QFETCH(bool, asked);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, cancel);
    TestDb db;
    HotelGrid g(db, rows);
    // The pages the list makes on the default printer, as the grid lays it out.
    QList<GridPrint::Column> columns;
    for (const GridExport::Column& c : GridExport::shownColumns(&g.grid))
        columns.append({c, g.grid.view()->horizontalHeader()->sectionSize(c.source)});
    QPrinter reference(QPrinter::HighResolution);
    const int pages = GridPrint::pageCount(&reference, *g.control.recordset(), columns);
    QCOMPARE(pages > GridPrint::AskAbovePages, asked);
    if (from < 0) { // the last pages
        from += pages;
        to = pages;
    }
    const int first = from ? std::min(from, to) : 1;
    const int last = from ? std::max(from, to) : pages;

    QString said;
    WhenShown range(QStringLiteral("PageRangeDialog"), [&](QWidget* w) {
        said = w->findChild<QLabel*>("PageCountLabel")->text();
        if (cancel) {
            click(w->findChild<QPushButton*>("CancelButton"));
            return;
        }
        typeInto(w->findChild<QSpinBox*>("FromPage"), from);
        typeInto(w->findChild<QSpinBox*>("ToPage"), to);
        QVERIFY(w->findChild<QRadioButton*>("SomePages")->isChecked());
        click(w->findChild<QPushButton*>("OkButton"));
    });
    int previewed = -1;
    int printed = -1;
    const QString pdf = db.folder() + "/print.pdf";
    WhenShown preview(QStringLiteral("PrintPreview"), [&](QWidget* w) {
        previewed = printPreviewTo(w, pdf, [&](QPrintPreviewWidget* pane) {
            pane->print();
            printed = pdfPages(readAll(pdf));
        });
    });
    g.grid.printAction()->trigger();

    QCOMPARE(range.seen(), asked);
    if (asked)
        QCOMPARE(said, QString("这份列表共 %1 页，全部打印要很长时间。请选择要打印的页：")
                           .arg(QLocale().toString(pages)));
    QCOMPARE(preview.seen(), !cancel);
    if (!cancel) {
        QCOMPARE(previewed, last - first + 1);
        QCOMPARE(printed, last - first + 1);
    }
    QVERIFY(takeMessages().isEmpty());
}

// 取消 in the progress of a print to a file: the file is not left half made.
void TestProgress::stoppedPrintLeavesNoFile() {
    TestDb db;
    HotelGrid g(db, 3000);
    const QString pdf = db.folder() + "/print.pdf";
    int previewed = -1;
    int maximum = -1;
    bool clicked = false;
    WhenShown preview(QStringLiteral("PrintPreview"), [&](QWidget* w) {
        previewed = printPreviewTo(w, pdf, [&](QPrintPreviewWidget* pane) {
            ProgressWatch watch(QStringLiteral("PrintProgress"), 10);
            pane->print();
            maximum = watch.maximum;
            clicked = watch.clicked;
        });
    });
    g.grid.printAction()->trigger();
    QVERIFY(preview.seen());
    QVERIFY2(previewed > GridPrint::ProgressFromPages, "enough pages to show progress");
    QVERIFY(clicked);
    QCOMPARE(maximum, previewed);
    QVERIFY(!QFile::exists(pdf));
}

namespace {
// The last heading; a bold text may be drawn twice, a little apart.
const QString LastHeading = QStringLiteral("地址");
// Long enough to wrap to several lines in the address column.
const QString LongAddress = QStringLiteral(
    "北京市朝阳区建国门外大街1号国贸大厦写字楼A座28层2801室（近地铁国贸站C出口，向东步行两百米，"
    "过天桥后右转即到，门口有一家便利店和一家书店）");

// The first row a printed page shows: the number in the cell under the header.
int firstRowOn(const QString& page) {
    qsizetype at = page.indexOf(LastHeading);
    if (at < 0)
        return -1;
    while (page.mid(at, LastHeading.size()) == LastHeading)
        at += LastHeading.size();
    static const QRegularExpression number(QStringLiteral("^\\d+"));
    const QRegularExpressionMatch m = number.match(page.mid(at));
    return m.hasMatch() ? m.captured().toInt() : -1;
}

// A page's text without the time of printing, which two prints need not share.
QString withoutTime(QString page) {
    static const QRegularExpression time(QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"));
    return page.remove(time);
}
} // namespace

// Pages of a range are the very pages a print of the whole list has at those
// numbers, though rows with long texts before them take more room than others.
void TestProgress::aRangeAfterWrappedRowsStartsAtItsRow_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("among the wrapped rows") << "among";
    QTest::newRow("the first page after the wrapped rows") << "after";
    QTest::newRow("the last pages") << "last";
}

void TestProgress::aRangeAfterWrappedRowsStartsAtItsRow() {
    QFETCH(QString, where);
    const int rows = 20000;
    const int wrapped = 4000; // the first rows, with an address of several lines
    TestDb db;
    HotelGrid g(db, rows);
    QVERIFY(
        db.exec("UPDATE 酒店信息 SET 地址 = ? || 编号 WHERE 编号 <= ?", {LongAddress, wrapped}));
    g.control.Refresh();
    g.grid.ReBind();

    // The whole list printed to a file, as the grid lays it out.
    QList<GridPrint::Column> columns;
    for (const GridExport::Column& c : GridExport::shownColumns(&g.grid))
        columns.append({c, g.grid.view()->horizontalHeader()->sectionSize(
                               g.grid.model()->viewColumn(c.source))});
    const QString wholePdf = db.folder() + "/whole.pdf";
    {
        QPrinter whole(QPrinter::HighResolution);
        whole.setOutputFormat(QPrinter::PdfFormat);
        whole.setOutputFileName(wholePdf);
        GridPrint::render(&whole, "酒店信息一览表", *g.control.recordset(), columns);
    }
    const QStringList whole = PdfText(readAll(wholePdf)).pages();
    const int pages = int(whole.size());
    QVERIFY2(pages > GridPrint::AskAbovePages, qPrintable(QString::number(pages)));
    int afterWrapped = 0; // the first page that begins past the wrapped rows
    for (int i = 0; i < pages && !afterWrapped; ++i)
        if (firstRowOn(whole[i]) > wrapped)
            afterWrapped = i + 1;
    QVERIFY(afterWrapped > 1);
    // A wrapped row takes more room than a plain one.
    QVERIFY((pages - afterWrapped + 1) * wrapped < (afterWrapped - 1) * (rows - wrapped));

    const int from = where == "among"   ? afterWrapped / 2
                     : where == "after" ? afterWrapped
                                        : pages - 2;
    const int to = std::min(from + 2, pages);
    WhenShown range(QStringLiteral("PageRangeDialog"), [&](QWidget* w) {
        typeInto(w->findChild<QSpinBox*>("FromPage"), from);
        typeInto(w->findChild<QSpinBox*>("ToPage"), to);
        click(w->findChild<QPushButton*>("OkButton"));
    });
    const QString pdf = db.folder() + "/range.pdf";
    WhenShown preview(QStringLiteral("PrintPreview"), [&](QWidget* w) {
        auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
        dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
        dialog->printer()->setOutputFileName(pdf);
        w->findChild<QPrintPreviewWidget*>()->print();
        dialog->reject();
    });
    g.grid.printAction()->trigger();
    QVERIFY(range.seen());
    QVERIFY(preview.seen());

    const QStringList printed = PdfText(readAll(pdf)).pages();
    QCOMPARE(printed.size(), to - from + 1);
    const int first = firstRowOn(printed[0]);
    QCOMPARE(first, firstRowOn(whole[from - 1]));
    // It follows the last row of the page before.
    QVERIFY(whole[from - 2].contains(QString("%1酒店%1").arg(first - 1)));
    QVERIFY(!whole[from - 2].contains(QString("%1酒店%1").arg(first)));
    QVERIFY(printed[0].contains(QString("第 %1 页，共 %2 页").arg(from).arg(pages)));
    for (int i = 0; i < printed.size(); ++i)
        QCOMPARE(withoutTime(printed[i]), withoutTime(whole[from - 1 + i]));
    QVERIFY(takeMessages().isEmpty());
}

// 取消 while the pages of a long list are counted: nothing is asked or shown.
void TestProgress::stoppedCountAsksNothing() {
    TestDb db;
    HotelGrid g(db, 20000);
    ProgressWatch watch(QStringLiteral("PageCountProgress"), 2000);
    WhenShown range(QStringLiteral("PageRangeDialog"), [](QWidget* w) { w->close(); });
    WhenShown preview(QStringLiteral("PrintPreview"), [](QWidget* w) { w->close(); });
    g.grid.printAction()->trigger();
    QVERIFY(watch.shown.seen());
    QVERIFY(watch.clicked);
    QCOMPARE(watch.maximum, 20000);
    QVERIFY(watch.values.last() < 20000);
    QVERIFY(!range.seen());
    QVERIFY(!preview.seen());
    QVERIFY(takeMessages().isEmpty());
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(w->objectName() != "PageCountProgress");
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
