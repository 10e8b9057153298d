// SPDX-License-Identifier: GPL-3.0-or-later
// Importing the agency's old Jet 4 file: every value of the small agency file as
// it was stored, record numbers kept, no clear-text password anywhere, and clear
// refusals that create nothing. The page reader is also run over a file made to
// show what mdbtools 1.0.0 gets wrong: moved rows, deleted rows, many pages,
// every simple column type.
#include "TestSupport.h"

#include "admin/MdbImport.h"
#include "admin/MdbReader.h"
#include "data/ConnectionString.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

using Run = ProcessRun;

Run admin(const QString& home, const QStringList& args) {
    return runAdmin(home, args);
}

// Has the program's own rule build the path, so a test looks where the import writes even if the
// folder layout changes.
QString dbPathIn(const QString& home) {
    return ConnectionString::databasePath(home);
}

// A connection of the test's own to the database under 'home'.
class Opened {
public:
    // The static counter gives each object a connection name of its own. Qt replaces an existing
    // connection when a name is used twice, which would break an Opened that is still alive. A
    // failed open gives a warning and leaves the object usable; its queries then report the
    // failure.
    explicit Opened(const QString& home) : m_name("import-check-" + QString::number(++s_n)) {
        QString error;
        m_db =
            SqlDialect::openPrivate(ConnectionString::forApplicationFolder(home), m_name, &error);
        if (!m_db.isOpen())
            qWarning("cannot open: %s", qPrintable(error));
    }
    // The order matters: the member handle is emptied first, because Qt warns about a connection
    // that is removed while a QSqlDatabase copy still refers to it.
    ~Opened() {
        m_db = QSqlDatabase();
        SqlDialect::release(m_name);
    }
    // Returns the first column of the first row, with 'binds' filling the question marks in order.
    // A failed query or an empty result gives a marker text holding the SQL error instead of a
    // null, so a check for NULL cannot pass because the row is missing, and the failure message
    // shows why.
    QVariant value(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant& b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return QVariant(QStringLiteral("<no row: %1>").arg(q.lastError().text()));
        return q.value(0);
    }
    // Lists the primary keys in ascending order; ORDER BY 1 means the first selected column. The
    // key column's name comes from the schema, so 'table' must be one the schema knows. Gaps in
    // the numbering stay visible, as in 1, 2, 4, 5.
    QList<qint64> keys(const QString& table) {
        const Schema::Table* t = Schema::table(table);
        QSqlQuery q(m_db);
        q.exec(QString("SELECT %1 FROM %2 ORDER BY 1")
                   .arg(SqlDialect::quote(t->keyName()), SqlDialect::quote(table)));
        QList<qint64> out;
        while (q.next())
            out << q.value(0).toLongLong();
        return out;
    }
    QSqlDatabase& db() { return m_db; }

private:
    static inline int s_n = 0;
    QString m_name;
    QSqlDatabase m_db;
};

// An unreadable file gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of a fixture with some bytes changed, in 'dir'.
QString patched(const QString& dir, const QString& fixture,
                const std::function<void(QByteArray&)>& change) {
    // The fixture is read into memory and changed there, so the shared original stays as it was
    // for the other tests. 'change' may also alter the length.
    QByteArray bytes = fileBytes(testData(fixture));
    change(bytes);
    const QString path = dir + "/patched-" + fixture;
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

// The raw code units in the machine's byte order, two bytes each, with no byte order mark and no
// terminator. A two-character name gives 4 bytes. On a little-endian machine this is how Jet 4
// stores uncompressed text.
QByteArray utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// Jet 4 page size in bytes. Page n of a file starts at n * Page, so the offsets below read as a
// page number plus a position in that page.
constexpr int Page = 4096;

quint16 le16At(const QByteArray& d, qsizetype at) {
    return qFromLittleEndian<quint16>(d.constData() + at);
}

// Where row 'slot' of page 'page' lies in the file: [start, end).
struct RowAt {
    qsizetype start = 0, end = 0;
};
RowAt rowAt(const QByteArray& d, int page, int slot) {
    const qsizetype p = qsizetype(page) * Page;
    RowAt r;
    r.start = p + (le16At(d, p + 14 + 2 * slot) & 0x1fff);
    r.end = slot == 0 ? p + Page : p + (le16At(d, p + 14 + 2 * (slot - 1)) & 0x1fff);
    return r;
}
// Where the offset of variable column 'i' of a row is kept: Jet 4 keeps the
// offsets backwards at the row's end, before the count of variable columns and
// the null mask (one byte for up to eight columns).
qsizetype varOffsetAt(const RowAt& r, int i) {
    return r.end - 1 - 2 - 2 - 2 * i;
}
// Where column entry 'i' of the table definition on page 'page' starts.
qsizetype columnAt(const QByteArray& d, int page, int i) {
    const qsizetype p = qsizetype(page) * Page;
    return p + 63 + 12 * qFromLittleEndian<quint32>(d.constData() + p + 51) + 25 * i;
}

// The agency file's hotels: definition on page 8, rows on page 9, 地址 is the
// fourth column and the second variable one.
constexpr int HotelsDefinition = 8, HotelsPage = 9, AddressColumn = 3, AddressVar = 1;

// Turns the hotels' 地址 into a memo column and the first hotel's address into
// the head of a long value of 'length' bytes whose chain starts at a page added at
// the end of the file; that page holds one row of 4,000 bytes pointing to itself.
// The third hotel's address, the only other one of 12 bytes or more, is made null.
void loopingMemo(QByteArray& d, quint32 length) {
    d[columnAt(d, HotelsDefinition, AddressColumn)] = 0x0c;
    const RowAt third = rowAt(d, HotelsPage, 2);
    d[third.end - 1] = char(d[third.end - 1] & ~(1 << AddressColumn));
    const quint32 page = quint32(d.size() / Page);
    const RowAt first = rowAt(d, HotelsPage, 0);
    const qsizetype address = first.start + le16At(d, varOffsetAt(first, AddressVar));
    qToLittleEndian<quint32>(length, d.data() + address);
    qToLittleEndian<quint32>(page << 8, d.data() + address + 4);
    QByteArray lval(Page, 'A');
    lval[0] = 1; // a data page
    lval[1] = 1;
    qToLittleEndian<quint32>(0, lval.data() + 4);
    qToLittleEndian<quint16>(1, lval.data() + 12);
    qToLittleEndian<quint16>(Page - 4000, lval.data() + 14);
    qToLittleEndian<quint32>(page << 8, lval.data() + Page - 4000); // the next row: itself
    d += lval;
}

// Runs 'velmora-admin import' with its address space, temporary folder and time
// bounded, so that a reader that loops or grows without end fails the test.
Run boundedImport(const QString& home, const QString& tmp, const QString& file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_HOME", home);
    env.insert("TMPDIR", tmp);
    return runProcess(
        "/bin/sh",
        {"-c", "ulimit -v 262144 && exec \"$0\" \"$@\"", VELMORA_ADMIN_EXE, "import", file}, env,
        60000);
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void agencyValues_data();
    void agencyValues();
    void agencyRowsAndNumbers();
    void noClearTextLeft();
    void oldPasswordsLogIn();
    void loginWindowTakesTheOldPassword();
    void refusals_data();
    void refusals();
    void existingDatabaseNeedsReplace();
    void replaceKeepsTheOldDatabase();
    void manyOrdersOverManyPages();
    void lostPageIsTold_data();
    void lostPageIsTold();
    void damagedFiles_data();
    void damagedFiles();

    void readerMovedAndDeletedRows();
    void readerManyPages();
    void readerUsageMapKinds_data();
    void readerUsageMapKinds();
    void readerColumnTypes_data();
    void readerColumnTypes();
    void readerTextForms();
    void decoders_data();
    void decoders();

private:
    QTemporaryDir m_home; // one import of agency-small shared by the value checks
    // Exit code and output of that shared import, kept so that its printed summary can be checked
    // later.
    Run m_run;
};

// Qt Test runs this once before the other tests and skips them if it fails, so a broken import
// shows up as one failure with the program's error text instead of dozens of wrong values.
void TestImport::initTestCase() {
    QVERIFY(m_home.isValid());
    m_run = admin(m_home.path(), {"import", testData("agency-small.mdb")});
    QVERIFY2(m_run.code == 0, qPrintable(m_run.err));
}

// Each row names one cell by table, key and column. The C++ type of the expected value matters:
// agencyValues picks its comparison by it, so a price is written 388.0 and a count 3. Null and
// empty text have separate rows because the import must not turn one into the other.
void TestImport::agencyValues_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("key");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("expected"); // an invalid QVariant stands for NULL

    const QVariant null;
    auto row = [](const char* name, const QString& t, qint64 k, const char* c, const QVariant& v) {
        QTest::newRow(name) << t << k << QString::fromUtf8(c) << v;
    };
    using namespace Schema;
    row("user name", Users, 1, "用户名称", "管理员");
    row("user apostrophe", Users, 3, "用户名称", "O'Brien");
    row("right flag 1", Users, 1, "用户管理", 1);
    row("right flag 0", Users, 2, "酒店管理", 0);
    row("right flags mixed", Users, 3, "酒店管理", 1);
    row("null password stays null", Users, 4, "密码", null);
    row("hotel name", Hotels, 1, "名称", "北京饭店");
    row("stars", Hotels, 1, "星级", 5);
    row("no stars", Hotels, 2, "星级", 0);
    row("null address", Hotels, 2, "地址", null);
    row("empty address stays empty", Hotels, 4, "地址", "");
    row("address with quotes", Hotels, 3, "地址", "上海市,\"南京路\"");
    row("hotel apostrophe", Hotels, 3, "名称", "Jack's Inn");
    row("member price", RoomTypes, 1, "会员价", 388.0);
    row("price with half yuan", RoomTypes, 1, "内部价", 350.5);
    row("null price", RoomTypes, 3, "内部价", null);
    row("rack price", RoomTypes, 2, "门市价", 1888.0);
    row("date", Orders, 1, "预定时间", "2002-05-18");
    row("date with time of day", Orders, 2, "预定时间", "2003-01-01 14:30:00");
    row("order with no date", Orders, 4, "预定时间", null);
    row("leap day", Orders, 5, "预定时间", "2004-02-29");
    row("salesperson apostrophe", Orders, 4, "业务人员", "O'Brien");
    row("zero nights", Orders, 4, "预定天数", 0);
    row("nights", Orders, 1, "预定天数", 3);
    row("customer with latin", Orders, 5, "客户名称", "孙八 Sun");
    row("birth date", Salespersons, 1, "出生日期", "1975-03-08");
    row("null birth date", Salespersons, 2, "出生日期", null);
    row("empty mobile", Salespersons, 2, "手机", "");
    row("null phone", Salespersons, 2, "电话", null);
    row("empty pager", Salespersons, 2, "传呼", "");
    row("pager", Salespersons, 1, "传呼", "191-1234");
    row("sex", Salespersons, 2, "性别", "女");
}

void TestImport::agencyValues() {
    QFETCH(QString, table);
    QFETCH(qint64, key);
    QFETCH(QString, column);
    QFETCH(QVariant, expected);
    Opened db(m_home.path());
    const Schema::Table* t = Schema::table(table);
    const QVariant got = db.value(QString("SELECT %1, typeof(%1) FROM %2 WHERE %3 = ?")
                                      .arg(SqlDialect::quote(column), SqlDialect::quote(table),
                                           SqlDialect::quote(t->keyName())),
                                  {key});
    // The NULL case comes first because converting a null QVariant would give 0 or an empty text,
    // which would pass for a real zero or a real empty value.
    if (!expected.isValid()) {
        QVERIFY2(got.isNull(), qPrintable(got.toString()));
        return;
    }
    QVERIFY2(!got.isNull(), "stored as NULL");
    if (expected.typeId() == QMetaType::Double)
        QCOMPARE(got.toDouble(), expected.toDouble()); // exact: no rounding on the way
    else if (expected.typeId() == QMetaType::Int)
        QCOMPARE(got.toLongLong(), expected.toLongLong());
    else
        QCOMPARE(got.toString(), expected.toString());
}

void TestImport::agencyRowsAndNumbers() {
    Opened db(m_home.path());
    QCOMPARE(db.keys(Schema::Users), (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(db.keys(Schema::Hotels), (QList<qint64>{1, 2, 3, 4}));
    QCOMPARE(db.keys(Schema::RoomTypes), (QList<qint64>{1, 2, 3}));
    QCOMPARE(db.keys(Schema::Orders), (QList<qint64>{1, 2, 4, 5})); // order 3 was deleted
    QCOMPARE(db.keys(Schema::Salespersons), (QList<qint64>{1, 2}));
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" WHERE \"客户名称\" = '已删除'").toInt(), 0);
    // The counts the database keeps are those of the rows imported.
    for (const Schema::Table& t : Schema::tables())
        QCOMPARE(db.value("SELECT n FROM velmora_counts WHERE tbl = ?", {t.name}).toLongLong(),
                 qint64(db.keys(t.name).size()));

    // The summary names each table with its counts and the deleted order.
    QVERIFY2(
        m_run.out.contains("订单表：读出 4 行，导入 4 行，跳过 0 行；旧文件中已删除的 1 行不导入"),
        qPrintable(m_run.out));
    QVERIFY(m_run.out.contains("用户表：读出 4 行，导入 4 行"));

    // New rows continue after the highest number; a deleted highest is not reused.
    QSqlQuery q(db.db());
    QVERIFY(q.exec("INSERT INTO \"订单表\" (\"客户名称\") VALUES ('新') RETURNING \"订单编号\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 6);
    q.finish();
    QVERIFY(q.exec("DELETE FROM \"订单表\" WHERE \"订单编号\" = 6"));
    QVERIFY(q.exec("INSERT INTO \"订单表\" (\"客户名称\") VALUES ('再') RETURNING \"订单编号\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 7);
    q.finish();
    QVERIFY(q.exec("DELETE FROM \"订单表\" WHERE \"订单编号\" = 7"));
    QVERIFY(q.exec("INSERT INTO \"用户表\" (\"用户名称\") VALUES ('新') RETURNING \"编号\""));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 5);
    q.finish();
    QVERIFY(q.exec("DELETE FROM \"用户表\" WHERE \"编号\" = 5"));
}

// Makes a fresh import in a folder of its own, so the files found there come from that single run
// and not from connections other tests opened on the shared database.
void TestImport::noClearTextLeft() {
    QTemporaryDir home;
    const Run r = admin(home.path(), {"import", testData("agency-small.mdb")});
    QCOMPARE(r.code, 0);
    const QString db = dbPathIn(home.path());
    // SQLite can keep copies of written pages in these side files, so a password missing from the
    // main file could still be readable beside it. Those that exist are searched too.
    QStringList files{db};
    for (const char* suffix : {"-wal", "-journal", "-shm"})
        if (QFile::exists(db + suffix))
            files << db + suffix;
    // Nothing else beside it: no temporary build file was left behind.
    QCOMPARE(QDir(QFileInfo(db).absolutePath()).entryList(QDir::Files).size(), files.size());
    for (const QString& password : {QStringLiteral("Adm1n!"), QStringLiteral("pa\"ss")}) {
        for (const QString& f : files) {
            const QByteArray bytes = fileBytes(f);
            // Searched in both encodings: UTF-8, SQLite's usual text form, and UTF-16, the form in
            // which bytes copied straight from the old file could appear.
            QVERIFY2(!bytes.contains(password.toUtf8()), qPrintable(f + " holds " + password));
            QVERIFY2(!bytes.contains(utf16(password)), qPrintable(f + " holds " + password));
        }
        QVERIFY(!r.out.contains(password));
        QVERIFY(!r.err.contains(password));
    }
    // Shows that hashes really were written. Without this the searches above would also pass if
    // the import had dropped the passwords.
    QVERIFY(fileBytes(db).contains("$argon2id$"));
}

void TestImport::oldPasswordsLogIn() {
    Opened db(m_home.path());
    // Fetches the stored password by user name. A missing user gives the marker text of
    // Opened::value, which is no hash, so the isHash checks fail instead of comparing against
    // nothing.
    auto stored = [&](const char* name) {
        return db
            .value("SELECT \"密码\" FROM \"用户表\" WHERE \"用户名称\" = ?",
                   {QString::fromUtf8(name)})
            .toString();
    };
    QVERIFY(PasswordHash::isHash(stored("管理员")));
    QVERIFY(PasswordHash::matches(stored("管理员"), "Adm1n!"));
    QVERIFY(!PasswordHash::matches(stored("管理员"), "adm1n!"));
    QVERIFY(PasswordHash::matches(stored("O'Brien"), "pa\"ss"));
    // An empty password was a password: it still lets its user in, as a hash.
    QVERIFY(PasswordHash::isHash(stored("李明")));
    QVERIFY(PasswordHash::matches(stored("李明"), ""));
    QVERIFY(!PasswordHash::matches(stored("李明"), "x"));
}

void TestImport::loginWindowTakesTheOldPassword() {
    Session session(m_home.path());
    ScriptedMessages scripted;
    // As Main loads them: the hidden main window, then the login (which deletes
    // itself once it has let the user in).
    QPointer<frmMain> main = new frmMain(session);
    session.MainWindow = main;
    QPointer<frmLogin> login = new frmLogin(session);
    session.Login = login;
    login->show();
    login->Combo1->setEditText("管理员");
    login->txtPassword->setText("Adm1n!");
    login->cmdOK->click();
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(session.CurUserName, QString("管理员"));
    QVERIFY(session.RightJDGL && session.RightDDGL && session.RightYWGL && session.RightYHGL);
    QVERIFY(main->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete login;
    delete main;
    SqlDialect::closeAll();
}

// One input for each reason to refuse. An empty patch uses the file as it is; otherwise the word
// selects a change in refusals(). The message is a fragment that must appear in the error output,
// so the refusal has to come from the intended check.
void TestImport::refusals_data() {
    QTest::addColumn<QString>("file"); // fixture name, or "text" for a plain text file
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("message");

    QTest::newRow("not a database") << "text"
                                    << ""
                                    << "不是 Jet 数据库";
    QTest::newRow("missing file") << "absent.mdb"
                                  << ""
                                  << "无法打开文件";
    QTest::newRow("ACE file") << "agency-small.mdb"
                              << "ace"
                              << ".accdb";
    QTest::newRow("Jet 3 file") << "agency-small.mdb"
                                << "jet3"
                                << "Jet 3";
    QTest::newRow("other tables") << "edge-types.mdb"
                                  << ""
                                  << "数据表“用户表”";
    QTest::newRow("missing column") << "agency-small.mdb"
                                    << "column"
                                    << "数据表“业务员表”的列“住址”";
    QTest::newRow("row count differs") << "agency-small.mdb"
                                       << "count"
                                       << "表定义记载有 5 行";
    QTest::newRow("cut short") << "agency-small.mdb"
                               << "truncate"
                               << "无法读取数据表";
}

void TestImport::refusals() {
    QFETCH(QString, file);
    QFETCH(QString, patch);
    QFETCH(QString, message);
    QTemporaryDir home;
    QTemporaryDir work;
    QString path;
    if (file == "text") {
        path = work.path() + "/notes.mdb";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The line is 15 bytes in UTF-8, so 2000 copies make 30,000 bytes, more than seven pages.
        // The file is long enough to hold a header and is refused for its content, not its size.
        f.write(QByteArray("订单 1, 2, 3\n").repeated(2000));
    } else if (file == "absent.mdb") {
        path = work.path() + "/absent.mdb";
    } else if (patch.isEmpty()) {
        path = testData(file);
    } else {
        // Each patch breaks one thing. The ACE name has the same 15 bytes as the Jet name it
        // replaces, and byte 0x14 is the format version, where 0 means Jet 3. Truncating to 10
        // pages keeps pages 0 to 9 and so loses the orders' definition on page 14. The count patch
        // claims 5 rows where 4 are live.
        path = patched(work.path(), file, [&](QByteArray& b) {
            if (patch == "ace")
                b.replace(4, 15, "Standard ACE DB");
            else if (patch == "jet3")
                b[0x14] = 0;
            else if (patch == "truncate")
                b.truncate(10 * Page);
            else if (patch == "count") // the orders' definition (page 14) says 5 rows
                b[14 * Page + 16] = 5;
            else if (patch == "column") { // rename 住址 in the salespersons' definition
                // The search starts at page 17 so that the same text earlier in the file is not
                // hit, and the check below makes sure that the match lies in that page. Both names
                // are two characters, 4 bytes, so nothing after them moves.
                const qsizetype at = b.indexOf(utf16("住址"), 17 * Page);
                QVERIFY(at > 17 * Page && at < 18 * Page);
                b.replace(at, 4, utf16("住所"));
            }
        });
    }
    const Run r = admin(home.path(), {"import", path});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Nothing was created: not the database, not even its folder.
    QVERIFY(!QFileInfo::exists(home.path() + "/databases"));
}

void TestImport::existingDatabaseNeedsReplace() {
    TestDb db; // a database already in place, with one order of its own
    db.insert(Schema::Orders, {"自己的", "某酒店", "某人", "标准间", 1, 1, "2024-01-01"});
    // Closing the last connection lets SQLite move pending changes from its log into the main
    // file. Without it the bytes read next could lack the order or change later for reasons
    // unrelated to the import.
    SqlDialect::closeAll();
    const QByteArray before = fileBytes(db.path());
    const Run r = admin(db.folder(), {"import", testData("agency-small.mdb")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("--replace"), qPrintable(r.err));
    // Byte for byte, so even a rewrite that left the same rows would be noticed.
    QCOMPARE(fileBytes(db.path()), before);
    QCOMPARE(db.count(Schema::Orders), 1);
}

void TestImport::replaceKeepsTheOldDatabase() {
    TestDb db;
    db.insert(Schema::Orders, {"自己的", "某酒店", "某人", "标准间", 1, 1, "2024-01-01"});
    // Not while the program has the file open: its next commit would go to rows the
    // import replaced.
    const QByteArray before = fileBytes(db.path());
    const Run busy = admin(db.folder(), {"import", testData("agency-small.mdb"), "--replace"});
    QCOMPARE(busy.code, 1);
    QVERIFY2(busy.err.contains("正被其他程序使用"), qPrintable(busy.err));
    QCOMPARE(fileBytes(db.path()), before);
    db.closeConnections();
    const Run r = admin(db.folder(), {"import", testData("agency-small.mdb"), "--replace"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(db.count(Schema::Orders), 4);
    QCOMPARE(db.scalar("SELECT \"客户名称\" FROM \"订单表\" WHERE \"订单编号\" = 2").toString(),
             QString("赵六"));
    const QStringList kept =
        QDir(QFileInfo(db.path()).absolutePath()).entryList({"Velmora.db.before-import-*"});
    QCOMPARE(kept.size(), 1);
    QVERIFY(r.out.contains(kept.front()));
    {
        QTemporaryDir other;
        QDir().mkpath(other.path() + "/databases");
        QVERIFY(QFile::copy(QFileInfo(db.path()).absolutePath() + "/" + kept.front(),
                            dbPathIn(other.path())));
        Opened old(other.path());
        QCOMPARE(old.value("SELECT \"客户名称\" FROM \"订单表\"").toString(), QString("自己的"));
        QCOMPARE(old.value("PRAGMA integrity_check").toString(), QString("ok"));
    }
}

// The agency file grown to 20,004 orders over 300 more data pages: the second
// order is copied with new numbers, nights, rooms and dates, the table's usage
// map marks the new pages, and its definition gets the new row count.
static QString grownAgencyFile(const QString& dir, int extra) {
    QByteArray d = fileBytes(testData("agency-small.mdb"));
    // Reads a little-endian 16-bit number at a byte offset; the page's row count and row positions
    // have this form.
    auto le16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(d.constData() + at); };
    const qsizetype orders = 15 * Page; // the orders' data page; slot 1 holds order 2
    // A data page has a 14-byte header, then one 2-byte position per row, while the rows fill the
    // page from its end downwards. Row 1 therefore runs from its own position (at 16) to that of
    // row 0 (at 14): with positions 4000 and 3940 it would be 60 bytes long. The mask 0x1fff
    // removes the flag bits kept in the top of each position.
    const QByteArray row = d.mid(orders + (le16(orders + 16) & 0x1fff),
                                 (le16(orders + 14) & 0x1fff) - (le16(orders + 16) & 0x1fff));
    const qsizetype firstNew = d.size() / Page;
    QList<QByteArray> rows;
    // Turns the collected rows into one data page, appends it to the file and empties the list.
    // The rows must already fit, which the loop below sees to with 'used'.
    auto flush = [&] {
        QByteArray page(Page, '\0');
        page[0] = 1;
        page[1] = 1;
        qToLittleEndian<quint32>(14, page.data() + 4); // owned by the orders' definition
        qToLittleEndian<quint16>(quint16(rows.size()), page.data() + 12);
        // Rows go in from the end of the page. With rows of 60 bytes the first starts at 4036 and
        // the second at 3976, and those positions go into slots 14 and 16. Each replacement has
        // the same length as the bytes it covers, so the page stays 4096 bytes.
        int end = Page;
        for (int i = 0; i < rows.size(); ++i) {
            end -= int(rows[i].size());
            page.replace(end, rows[i].size(), rows[i]);
            qToLittleEndian<quint16>(quint16(end), page.data() + 14 + 2 * i);
        }
        d += page;
        rows.clear();
    };
    // Bytes taken in the current page: the 14-byte header, then each row plus its 2-byte slot.
    // With rows of 60 bytes, 65 of them take 14 + 65 * 62 = 4044, and a 66th would need 4106, so
    // the page is flushed first.
    int used = 14;
    for (int i = 0; i < extra; ++i) {
        // A Jet 4 row starts with a 2-byte column count, so the fixed columns begin at offset 2.
        // Overwriting them keeps the row's length, and the texts of order 2 stay as they were.
        // Numbers start at 6 because the fixture's highest order is 5.
        QByteArray r = row;
        qToLittleEndian<qint32>(6 + i, r.data() + 2);              // 订单编号
        qToLittleEndian<qint32>(1 + i % 7, r.data() + 6);          // 预定天数
        qToLittleEndian<qint32>(1 + i % 3, r.data() + 10);         // 预定间数
        qToLittleEndian<double>(40000.0 + i / 8.0, r.data() + 14); // 预定时间, every 3 hours
        if (used + 2 + r.size() > Page) {
            flush();
            used = 14;
        }
        used += 2 + int(r.size());
        rows << r;
    }
    // Writes the last, partly filled page, which the loop leaves in 'rows'.
    flush();
    // The orders' usage map (row 8 of page 3): a start page and a bitmap.
    const qsizetype map = 3 * Page + (le16(3 * Page + 14 + 16) & 0x1fff);
    const quint32 start = qFromLittleEndian<quint32>(d.constData() + map + 1);
    for (qsizetype p = firstNew; p < d.size() / Page; ++p)
        d[map + 5 + (p - start) / 8] =
            char(d[map + 5 + (p - start) / 8] | (1 << ((p - start) % 8)));
    // The row count at 16 must match the live rows, 4 + extra, or the import refuses the file as
    // in the "row count differs" case. The number at 20 is the last AutoNumber given out; the new
    // orders end at 5 + extra.
    qToLittleEndian<quint32>(quint32(4 + extra), d.data() + 14 * Page + 16);
    qToLittleEndian<quint32>(quint32(5 + extra), d.data() + 14 * Page + 20);
    const QString path = dir + "/grown.mdb";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(d);
    return path;
}

void TestImport::manyOrdersOverManyPages() {
    QTemporaryDir work, home;
    const int extra = 20000;
    const QString file = grownAgencyFile(work.path(), extra);
    QElapsedTimer timer;
    timer.start();
    const Run r = admin(home.path(), {"import", file});
    const qint64 ms = timer.elapsed();
    QVERIFY2(r.code == 0, qPrintable(r.err));
    qInfo("imported %d orders in %lld ms", extra + 4, ms);
    QVERIFY2(r.err.contains("读取 订单表：20000 / 20004 行"), qPrintable(r.err)); // progress
    Opened db(home.path());
    // Count and highest number differ by one because order 3 is still missing: 20,004 rows,
    // numbers up to 20005.
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\"").toInt(), extra + 4);
    QCOMPARE(db.value("SELECT max(\"订单编号\") FROM \"订单表\"").toInt(), extra + 5);
    QCOMPARE(db.value("SELECT count(*) FROM \"订单表\" WHERE \"订单编号\" = 3").toInt(), 0);
    // Order 6 is the first copy, day 40000 exactly, so its date has no time. Order 7 is an eighth
    // of a day later, which is 03:00.
    QCOMPARE(db.value("SELECT \"预定时间\" FROM \"订单表\" WHERE \"订单编号\" = 6").toString(),
             QString("2009-07-06"));
    QCOMPARE(db.value("SELECT \"预定时间\" FROM \"订单表\" WHERE \"订单编号\" = 7").toString(),
             QString("2009-07-06 03:00:00"));
    // The last copy has i = 19999. That divides by 7 exactly, giving 1 night, and leaves 1 when
    // divided by 3, giving 2 rooms, so the expected text is "1/2". It shows that the last page was
    // read as well.
    QCOMPARE(db.value("SELECT \"预定天数\" || '/' || \"预定间数\" FROM \"订单表\" WHERE "
                      "\"订单编号\" = 20005")
                 .toString(),
             QString("%1/%2").arg(1 + (extra - 1) % 7).arg(1 + (extra - 1) % 3));
    QCOMPARE(db.value("SELECT \"客户名称\" FROM \"订单表\" WHERE \"订单编号\" = 20005").toString(),
             QString("赵六"));
}

// The data pages of the table whose definition is on page 'definition', in file
// order: a data page (type 1) names the page of its table's definition.
static QList<int> dataPagesOf(const QByteArray& d, quint32 definition) {
    QList<int> pages;
    for (int p = 1; p < d.size() / Page; ++p)
        if (d[qsizetype(p) * Page] == 1 &&
            qFromLittleEndian<quint32>(d.constData() + qsizetype(p) * Page + 4) == definition)
            pages << p;
    return pages;
}

void TestImport::lostPageIsTold_data() {
    QTest::addColumn<bool>("keepGoing");
    QTest::newRow("refused") << false;
    QTest::newRow("--keep-going") << true;
}

void TestImport::lostPageIsTold() {
    // One data page of the orders overwritten by a copy of another of its pages, as
    // a bad sector remapped or a broken copy leaves it: the file still opens and
    // gives as many rows as its definition counts, the lost page's rows replaced by
    // repeats of the other page's.
    QFETCH(bool, keepGoing);
    QTemporaryDir work, home;
    const int extra = 300;
    const QString grown = grownAgencyFile(work.path(), extra);
    QByteArray d = fileBytes(grown);
    const QList<int> pages = dataPagesOf(d, 14);
    QVERIFY2(pages.size() >= 4, qPrintable(QString::number(pages.size())));
    const int lostPage = pages[2], copiedPage = pages[1];
    const int lost = le16At(d, qsizetype(lostPage) * Page + 12);
    QCOMPARE(lost, int(le16At(d, qsizetype(copiedPage) * Page + 12)));
    QList<qint64> lostKeys;
    for (int slot = 0; slot < lost; ++slot)
        lostKeys << qFromLittleEndian<qint32>(d.constData() + rowAt(d, lostPage, slot).start + 2);
    d.replace(qsizetype(lostPage) * Page, Page, d.mid(qsizetype(copiedPage) * Page, Page));
    const QString path = work.path() + "/lost-page.mdb";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(d);
    }
    const int total = 4 + extra;
    const QString shortfall = QString("缺少 %1 行").arg(lost);

    QStringList args{"import", path};
    if (keepGoing)
        args << "--keep-going";
    const Run r = admin(home.path(), args);
    if (!keepGoing) {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("velmora-admin: 旧数据文件已损坏：" + path), qPrintable(r.err));
        QVERIFY2(r.err.contains(QString("数据表“订单表”读出 %1 行，而它的表定义记载有 %1 行；其中 "
                                        "%2 行的记录编号与前面的行重复")
                                    .arg(total)
                                    .arg(lost)),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(shortfall), qPrintable(r.err));
        QVERIFY2(r.err.contains("--keep-going"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(home.path() + "/databases"));
        return;
    }
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QString("订单表：读出 %1 行，导入 %2 行，跳过 %3 行")
                                .arg(total)
                                .arg(total - lost)
                                .arg(lost)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QString("表定义记载有 %1 行，%2没有读出").arg(total).arg(shortfall)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QString("旧文件中有 %1 行没有读出").arg(lost)), qPrintable(r.out));
    Opened db(home.path());
    const QList<qint64> keys = db.keys(Schema::Orders);
    QCOMPARE(keys.size(), total - lost);
    for (qint64 k : lostKeys)
        QVERIFY2(!keys.contains(k), qPrintable(QString::number(k)));
    // The other tables came whole.
    QCOMPARE(db.value("SELECT count(*) FROM \"酒店信息\"").toInt(), 4);
}

void TestImport::damagedFiles_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("detail"); // what the message says is wrong

    QTest::newRow("the orders' usage map is an empty row")
        << "empty map"
        << "数据表“订单表”的定义（第 14 页）：页面分配表已损坏";
    QTest::newRow("the catalog's usage map is an empty row")
        << "empty catalog map"
        << "无法读取数据表的目录：无法读取数据表“MSysObjects”的定义（第 2 页）：页面分配表已损坏";
    QTest::newRow("unknown usage map, a row moved onto a live row")
        << "moved onto live"
        << "数据表“订单表”的数据页 15 已损坏";
    QTest::newRow("a memo longer than the file") << "memo 300 MB"
                                                 << "超过了整个文件";
    QTest::newRow("a memo chain that loops") << "memo loop"
                                             << "备注字段的数据页链接成环";
    QTest::newRow("a text longer than its column")
        << "text too long"
        << "列“地址”的值有 20 字节，超过了列的长度 10 字节";
    QTest::newRow("two columns on the same bytes")
        << "shared place"
        << "（第 8 页）：列“名称”和列“地址”占用行中的同一位置";
    QTest::newRow("a column placed past the page")
        << "past the page"
        << "数据表“酒店信息”（数据页 9）：列“名称”的值已损坏";
}

void TestImport::damagedFiles() {
    QFETCH(QString, damage);
    QFETCH(QString, detail);
    QTemporaryDir home, work, tmp;
    const QString path = patched(work.path(), "agency-small.mdb", [&](QByteArray& d) {
        if (damage == "empty map") {
            // The usage map is named by page and row (page 3, row 8); row 64 of
            // page 3 has no bytes, which libmdb keeps as no map.
            d[14 * Page + 55] = 0x40;
        } else if (damage == "empty catalog map") {
            d[2 * Page + 55] = 0x40;
        } else if (damage == "moved onto live") {
            // Five bytes: the orders' usage map (row 8 of page 3) of a kind Jet does
            // not write, which leaves every page to be looked at in turn; order 1
            // flagged as moved, to row 1 of its own page (order 2, a live row).
            d[3 * Page + (le16At(d, 3 * Page + 14 + 2 * 8) & 0x1fff)] = 2;
            const RowAt order1 = rowAt(d, 15, 0);
            d[15 * Page + 14 + 1] = char(d[15 * Page + 14 + 1] | 0x40);
            d[order1.start] = 1;
            d[order1.start + 1] = 15;
            d[order1.start + 2] = 0;
            d[order1.start + 3] = 0;
        } else if (damage == "memo 300 MB") {
            loopingMemo(d, 300 * 1000 * 1000);
        } else if (damage == "memo loop") {
            loopingMemo(d, 8000);
        } else if (damage == "text too long") {
            qToLittleEndian<quint16>(10,
                                     d.data() + columnAt(d, HotelsDefinition, AddressColumn) + 23);
        } else if (damage == "shared place") {
            // 地址 takes the place of 名称 in each row's offsets (the first variable
            // column): its value would be the hotel's name.
            qToLittleEndian<quint16>(0,
                                     d.data() + columnAt(d, HotelsDefinition, AddressColumn) + 7);
        } else if (damage == "past the page") {
            // The third hotel's name starts 32 KB into its row and ends before it.
            qToLittleEndian<quint16>(0x7fff, d.data() + varOffsetAt(rowAt(d, HotelsPage, 2), 0));
        }
    });
    const Run r = boundedImport(home.path(), tmp.path(), path);
    QVERIFY2(r.code == 1, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err.right(2000))));
    // The program's own message comes last: the file, that it is damaged, where.
    const QString message = r.err.mid(r.err.lastIndexOf("velmora-admin: "));
    QVERIFY2(message.startsWith("velmora-admin: 旧数据文件已损坏：" + path + "\n"),
             qPrintable(r.err));
    QVERIFY2(message.contains(detail), qPrintable(message));
    // Nothing was created: no database, no folder for it, no temporary file.
    QVERIFY(!QFileInfo::exists(home.path() + "/databases"));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(path).fileName()});
}

// ---- the page reader on the edge-case file ----

namespace {
struct TableRead {
    bool ok = false;
    QString error;
    MdbReader::TableInfo info;
    MdbReader::ReadStats stats;
    QList<QVariantList> rows;
};
TableRead readFile(const QString& path, const QString& table) {
    TableRead r;
    const auto file = MdbReader::File::open(path, &r.error);
    if (!file || !file->table(table, &r.info, &r.error))
        return r;
    r.ok = file->readRows(
        table,
        [&](const QVariantList& v) {
            r.rows << v;
            return true;
        },
        &r.stats, &r.error);
    return r;
}
TableRead readTable(const QString& fixture, const QString& table) {
    return readFile(testData(fixture), table);
}
} // namespace

void TestImport::readerMovedAndDeletedRows() {
    // 溢出表: row 乙 was moved to another page (its slot points there, and the copy
    // there is flagged deleted); 丁 was deleted. Read in place: 甲 乙 丙 戊.
    TableRead t = readTable("edge-types.mdb", "溢出表");
    QVERIFY2(t.ok, qPrintable(t.error));
    QStringList names;
    QList<qint64> keys;
    for (const QVariantList& row : t.rows) {
        keys << row[0].toLongLong();
        names << row[1].toString();
    }
    QCOMPARE(keys, (QList<qint64>{1, 2, 3, 5}));
    QCOMPARE(names, (QStringList{"甲", "乙(溢出)", "丙", "戊"}));
    // The live rows, four here, must equal the count in the table's definition. The moved row
    // counts once as live and once as moved, and its flagged copy on the other page is not added
    // to the deleted slots, so that number stays 1 for 丁.
    QCOMPARE(t.stats.liveRows, qint64(t.info.definedRows));
    QCOMPARE(t.stats.movedRows, 1);
    QCOMPARE(t.stats.deletedSlots, 1);
    QCOMPARE(t.stats.pages, 2);
    QCOMPARE(t.info.lastAutoNumber, 5u);

    // 订单表 of this file: table order is not key order, and order 4 is deleted.
    t = readTable("edge-types.mdb", "订单表");
    QVERIFY(t.ok);
    keys.clear();
    for (const QVariantList& row : t.rows)
        keys << row[0].toLongLong();
    // The reader does not sort, so tests that need key order must order the rows themselves. The
    // last number is 4 although the highest live key is 3: the definition still remembers the
    // deleted order.
    QCOMPARE(keys, (QList<qint64>{3, 1, 2}));
    QCOMPARE(t.stats.deletedSlots, 1);
    QCOMPARE(t.info.lastAutoNumber, 4u);

    // The agency's orders: order 3 is flagged deleted (0x8000) and stays out.
    t = readTable("agency-small.mdb", "订单表");
    QVERIFY(t.ok);
    keys.clear();
    for (const QVariantList& row : t.rows)
        keys << row[0].toLongLong();
    QCOMPARE(keys, (QList<qint64>{1, 2, 4, 5}));
}

void TestImport::readerManyPages() {
    const TableRead t = readTable("edge-types.mdb", "大表");
    QVERIFY2(t.ok, qPrintable(t.error));
    QCOMPARE(t.rows.size(), 1200);
    QCOMPARE(t.info.definedRows, 1200u);
    QVERIFY(t.stats.pages > 10);
    for (int i = 0; i < t.rows.size(); ++i) {
        // Checks order as well as content: the rows must come page after page without a gap or a
        // repeat, row i holding number i + 1.
        QCOMPARE(t.rows[i][0].toLongLong(), i + 1);
        QCOMPARE(t.rows[i][1].toString(), QString("第%1行数据").arg(i + 1));
    }
    // Row i lies i + 1 hours after the start of 2020. Index 22 is 23:00 on the first day, and
    // index 23 is 24 hours on, where the date changes and the time is left out.
    QCOMPARE(t.rows[0][2].toString(), QString("2020-01-01 01:00:00"));
    QCOMPARE(t.rows[22][2].toString(), QString("2020-01-01 23:00:00"));
    QCOMPARE(t.rows[23][2].toString(), QString("2020-01-02")); // midnight: no time of day

    // A table without rows is a successful read with nothing in it, not an error.
    const TableRead empty = readTable("edge-types.mdb", "空表");
    QVERIFY(empty.ok);
    QCOMPARE(empty.rows.size(), 0);
}

void TestImport::readerUsageMapKinds_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("definition"); // its definition page
    QTest::addColumn<QString>("kind");   // how its usage map is rewritten
    for (const char* kind : {"bitmap", "bitmap pages", "unknown"}) {
        QTest::addRow("溢出表, %s", kind) << "溢出表" << 27 << kind;
        QTest::addRow("大表, %s", kind) << "大表" << 13 << kind;
    }
}

void TestImport::readerUsageMapKinds() {
    // A table's pages are found from its usage map, of either kind Jet writes: a
    // bitmap from a first page, or a list of pages that each hold a bitmap. A map
    // of another kind leaves every page of the file to be looked at. Each gives the
    // same rows, each page once; a moved row is read from its page and the walk
    // goes on with the page after its own.
    QFETCH(QString, table);
    QFETCH(int, definition);
    QFETCH(QString, kind);
    const TableRead plain = readTable("edge-types.mdb", table);
    QVERIFY2(plain.ok, qPrintable(plain.error));
    QTemporaryDir work;
    const QString path = patched(work.path(), "edge-types.mdb", [&](QByteArray& d) {
        const qsizetype tdef = qsizetype(definition) * Page;
        const quint32 ref = qFromLittleEndian<quint32>(d.constData() + tdef + 55);
        const RowAt map = rowAt(d, int(ref >> 8), int(ref & 0xff));
        if (kind == "bitmap pages") {
            // The same bits on a page of their own (page numbers from 0).
            const quint32 first = qFromLittleEndian<quint32>(d.constData() + map.start + 1);
            QByteArray bits(Page, '\0');
            bits[0] = 5;
            bits[1] = 1;
            for (qsizetype i = 0; i < (map.end - map.start - 5) * 8; ++i)
                if (d[map.start + 5 + i / 8] & (1 << (i % 8)))
                    bits[4 + (first + i) / 8] =
                        char(bits[4 + (first + i) / 8] | 1 << ((first + i) % 8));
            d[map.start] = 1;
            qToLittleEndian<quint32>(quint32(d.size() / Page), d.data() + map.start + 1);
            for (qsizetype i = map.start + 5; i < map.end; ++i)
                d[i] = 0;
            d += bits;
        } else if (kind == "unknown") {
            d[map.start] = 7;
        }
    });
    const TableRead t = readFile(path, table);
    QVERIFY2(t.ok, qPrintable(t.error));
    QCOMPARE(t.rows, plain.rows);
    QCOMPARE(t.stats.pages, plain.stats.pages);
    QCOMPARE(t.stats.movedRows, plain.stats.movedRows);
    QCOMPARE(t.stats.deletedSlots, plain.stats.deletedSlots);
}

// Row 0 holds zeros and empty values, row 1 the nulls, and rows 2 to 4 mostly limits and odd
// values. The expected types are part of the test: whole numbers and yes/no as qint64, currency
// and double as double, dates as text.
void TestImport::readerColumnTypes_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("expected"); // invalid = NULL

    const QVariant null;
    auto add = [](const char* name, int row, const char* col, const QVariant& v) {
        QTest::newRow(name) << row << QString::fromUtf8(col) << v;
    };
    add("empty text", 0, "文本", "");
    add("zero integer", 0, "整数", qint64(0));
    add("zero currency", 0, "货币", 0.0);
    add("day zero", 0, "日期", "1899-12-30");
    add("no", 0, "是否", qint64(0));
    add("empty memo", 0, "备注", "");
    add("null text", 1, "文本", null);
    add("null integer", 1, "整数", null);
    add("null byte", 1, "字节", null);
    add("null currency", 1, "货币", null);
    add("null double", 1, "双精度", null);
    add("null date", 1, "日期", null);
    // A Jet yes/no column keeps its value in the bit that marks other columns as null, so it has
    // no null of its own and reads as 0.
    add("null yes/no is no", 1, "是否", qint64(0));
    add("text with quotes and line break", 2, "文本", "\"引号\",逗号\n换行");
    add("negative integer", 2, "整数", qint64(-1));
    add("byte 255", 2, "字节", qint64(255));
    add("smallest long", 2, "长整数", qint64(-2147483648LL));
    add("currency 4 places", 2, "货币", 1234.5678);
    add("double", 2, "双精度", 3.141592653589793);
    add("negative day with time", 2, "日期", "1899-12-29 06:00:00");
    add("yes", 2, "是否", qint64(1));
    add("short memo", 2, "备注", "短备注 short memo");
    add("largest integer", 3, "整数", qint64(32767));
    add("largest long", 3, "长整数", qint64(2147483647));
    add("negative cent", 3, "货币", -0.01);
    add("tiny double", 3, "双精度", -1e-300);
    add("1900-01-01", 3, "日期", "1900-01-01");
    add("last second", 4, "日期", "9999-12-31 23:59:59");
    add("null memo", 4, "备注", null);
    add("double 5.5", 4, "双精度", 5.5);
}

void TestImport::readerColumnTypes() {
    QFETCH(int, row);
    QFETCH(QString, column);
    QFETCH(QVariant, expected);
    const TableRead t = readTable("edge-types.mdb", "边界表");
    QVERIFY2(t.ok, qPrintable(t.error));
    QCOMPARE(t.rows.size(), 5);
    const int c = t.info.indexOf(column);
    QVERIFY(c >= 0);
    const QVariant got = t.rows[row][c];
    if (!expected.isValid()) {
        QVERIFY2(got.isNull(), qPrintable(got.toString()));
        return;
    }
    QVERIFY2(!got.isNull(), "read as NULL");
    // Compared before the value because QVariant treats numbers of different types as equal, so a
    // plain int where a qint64 is due would otherwise pass.
    QCOMPARE(got.typeId(), expected.typeId());
    QCOMPARE(got, expected);
}

void TestImport::readerTextForms() {
    // Each row holds one text three times: stored as UTF-16, compressed Latin-1,
    // and compressed with UTF-16 runs; all three read alike.
    const TableRead t = readTable("edge-types.mdb", "客户表");
    QVERIFY2(t.ok, qPrintable(t.error));
    // One entry per row. The fifth has a character outside the basic plane, written as UTF-8
    // bytes, which takes two UTF-16 units that the reader must keep together. The last has
    // accented letters that fit in Latin-1 but not in ASCII.
    const QStringList expected{"ASCII only",
                               "中文客户",
                               "混合 Mixed 文本 abc",
                               "一二三",
                               QString::fromUtf8("含\xF0\xA0\x80\x80扩展字"),
                               "Café ÄÖÜ"};
    QCOMPARE(t.rows.size(), expected.size());
    // Column 0 is skipped; columns 1 to 3 hold the three stored forms, so a mismatch there points
    // to one way of decoding.
    for (int i = 0; i < t.rows.size(); ++i)
        for (int c = 1; c <= 3; ++c)
            QCOMPARE(t.rows[i][c].toString(), expected[i]);

    // The long memo spans a page of its own and keeps every character.
    const TableRead b = readTable("edge-types.mdb", "边界表");
    const QString memo = b.rows[3][b.info.indexOf("备注")].toString();
    // Two characters repeated 800 times. The length is checked first so that a cut memo fails with
    // a plain number instead of two very long texts.
    QCOMPARE(memo.size(), 1600);
    QCOMPARE(memo, QString("备注").repeated(800));
}

void TestImport::decoders_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << 0.0 << "1899-12-30";
    QTest::newRow("noon next day") << 1.5 << "1899-12-31 12:00:00";
    // The whole part counts days back from 1899-12-30, but the fraction still counts forward
    // within the day: -1 gives the 29th and .25 gives 06:00. Plain addition would give 18:00 on
    // the 28th.
    QTest::newRow("negative counts time forward") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("a day") << 37394.0 << "2002-05-18";
    QTest::newRow("half past two") << 37622.0 + 14.5 / 24 << "2003-01-01 14:30:00";
    // The value is about nine microseconds short of midnight. Rounding to the second has to carry
    // into the date, giving the next day without a time, not 24:00:00 or the old day.
    QTest::newRow("a hair before midnight rounds up") << 37622.9999999999 << "2003-01-02";
    QTest::newRow("one second") << 1.0 / 86400 << "1899-12-30 00:00:01";
    // A billion days is far beyond year 9999, and the answer is an empty text rather than a wrong
    // date.
    QTest::newRow("out of range") << 1e9 << "";
}

// Calls the conversion directly, with no file involved, so a failure here is in the date
// arithmetic and not in the page reading.
void TestImport::decoders() {
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(MdbReader::dateText(days), text);
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
