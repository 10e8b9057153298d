// SPDX-License-Identifier: GPL-3.0-or-later
// Any application folder name names its own database: velmora-admin creates the
// file there and reports it, and the program's connection string opens that file,
// whatever characters the folder's name holds.
#include "TestSupport.h"

#include "data/ApplicationFolder.h"
#include "data/Connection.h"
#include "data/ConnectionString.h"
#include "data/SqlDialect.h"
#include "shell/ComboBox.h"
#include "shell/MessageBox.h"
#include "shell/Session.h"
#include "shell/frmFlash.h"
#include "shell/frmLogin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTimer>

class TestAppFolder : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { MessageBox::reset(); }
    void anyFolderName_data();
    void anyFolderName();
};

void TestAppFolder::anyFolderName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("semicolon") << "a;b";
    QTest::newRow("equals sign") << "a=b";
    QTest::newRow("double quotes") << "say \"hi\"";
    QTest::newRow("single quote") << "it's";
    QTest::newRow("spaces, also at both ends") << "  two  spaces  ";
    QTest::newRow("a server's settings")
        << "x;Engine=PostgreSQL;host=127.0.0.1;port=1;dbname=velmora";
    QTest::newRow("another file's name") << "x;Data Source=elsewhere.db";
    QTest::newRow("quotes doubled and mixed") << "a\"\"b';\"c";
    QTest::newRow("a quoted value") << "\"x\";y";
    QTest::newRow("characters of a URI") << "a?mode=ro#b%20c&d";
    QTest::newRow("Chinese and a tab") << "旅行社\t数据";
}

void TestAppFolder::anyFolderName() {
    QFETCH(QString, name);
    QTemporaryDir parent;
    const QString home = parent.path() + "/" + name;
    QVERIFY(QDir().mkpath(home));
    const QString path = ConnectionString::databasePath(home);
    QTemporaryDir elsewhere;
    QFile pw(elsewhere.path() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("secret\n");
    pw.close();

    // velmora-admin creates the database in that folder and says where.
    const ProcessRun init = runAdmin(home, {"init", "--password-file", pw.fileName()});
    QVERIFY2(init.code == 0, qPrintable(init.err));
    QVERIFY2(init.out.contains(path), qPrintable(init.out));
    QVERIFY(QFileInfo(path).isFile());
    // Nothing was made beside the folder.
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
    const ProcessRun where = runAdmin(home, {"path"});
    QCOMPARE(where.code, 0);
    QCOMPARE(where.out.trimmed(), path);
    const ProcessRun check = runAdmin(home, {"check"});
    QVERIFY2(check.code == 0, qPrintable(check.out + check.err));

    // The program starts on that file: no message, the user admin in the login's
    // list, and its connection is to that file. The folder is found as the
    // program finds it, through VELMORA_HOME.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HOME"), home);
    ScriptedMessages scripted;
    Session session(ApplicationFolder::path(env));
    session.Main();
    session.Flash->Timer1->stop();
    QCOMPARE(takeMessages(), QStringList());
    QCOMPARE(session.DBConn->State(), 1);
    QCOMPARE(session.Login->Combo1->count(), 1);
    QCOMPARE(session.Login->Combo1->itemText(0), QString("admin"));
    const ConnectionString cs = ConnectionString::parse(session.ConnStr);
    QVERIFY(!cs.isServer());
    QCOMPARE(cs.dataSource, path);
    {
        QSqlDatabase db = SqlDialect::connection(session.ConnStr);
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA database_list") && q.next());
        QCOMPARE(QFileInfo(q.value(2).toString()).canonicalFilePath(),
                 QFileInfo(path).canonicalFilePath());
    }
    session.release();
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
}

QTEST_MAIN(TestAppFolder)
#include "tst_appfolder.moc"
