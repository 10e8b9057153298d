// SPDX-License-Identifier: GPL-3.0-or-later
#include "admin/DemoData.h"

#include "data/ConnectionString.h"
#include "data/DataFiles.h"
#include "data/DatabaseLock.h"
#include "data/DatabaseSetup.h"
#include "data/PasswordHash.h"
#include "data/Schema.h"
#include "data/SqlDialect.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace DemoData {

namespace {

// The star rating sets the base price in rackPrice and, in fill, how many room kinds the hotel
// gets.
struct Hotel {
    const char* name;
    int stars;
    const char* address;
};

// Position counts here: hotelDist in fill has one weight per entry, twelve in all, and an odd
// index earns a hotel one more room kind. Adding or moving a hotel means changing the weights too.
const Hotel Hotels[] = {
    {"京华大酒店", 5, "北京市东城区王府井大街88号"},
    {"长城宾馆", 4, "北京市朝阳区建国门外大街12号"},
    {"外滩假日酒店", 5, "上海市黄浦区中山东一路20号"},
    {"浦江商务宾馆", 3, "上海市浦东新区浦东南路1088号"},
    {"西湖国宾馆", 5, "浙江省杭州市西湖区杨公堤18号"},
    {"羊城大酒店", 4, "广东省广州市越秀区环市东路339号"},
    {"鹏城快捷酒店", 2, "广东省深圳市福田区深南中路3018号"},
    {"蓉城客栈", 3, "四川省成都市锦江区春熙路南段6号"},
    {"古城精品酒店", 4, "陕西省西安市碑林区南大街29号"},
    {"泉城宾馆", 3, "山东省济南市历下区泉城路180号"},
    {"滨海度假酒店", 5, "海南省三亚市吉阳区亚龙湾路99号"},
    {"春城花园酒店", 4, "云南省昆明市五华区东风西路157号"},
};

struct RoomKind {
    const char* name;
    double factor; // of the hotel's standard rack price
};

// A hotel gets the first few entries, not a free choice, so the order runs from the kinds found
// everywhere to the rarer suites. The first two carry the highest weights in fill.
const RoomKind RoomKinds[] = {
    {"标准间", 1.0}, {"大床房", 1.1},   {"商务间", 1.3},
    {"家庭房", 1.6}, {"豪华套房", 2.6}, {"行政套房", 3.2},
};

// The fields stand in the order of the columns in the staff insert, and fill lists them in that
// order again. An empty pager is stored as empty text, not as NULL.
struct Person {
    const char* name;
    const char* sex;
    const char* born;
    const char* mobile;
    const char* phone;
    const char* pager;
    const char* address;
};

// staffDist in fill has one weight per entry, eight in all. The names must differ from each other
// and from Manager, since addUser compares them only with the users present before the run.
const Person Salespersons[] = {
    {"张伟", "男", "1978-04-12", "13901012345", "010-65281234", "191-2345678",
     "北京市朝阳区朝阳北路101号"},
    {"王芳", "女", "1985-09-03", "13811236789", "010-84561122", "", "北京市海淀区中关村南大街5号"},
    {"李娜", "女", "1990-01-27", "13764528831", "021-63215478", "192-8876543",
     "上海市静安区南京西路1266号"},
    {"刘洋", "男", "1982-11-15", "13602587412", "020-83349876", "",
     "广东省广州市天河区体育西路189号"},
    {"陈静", "女", "1988-06-30", "13588019273", "0571-87051234", "",
     "浙江省杭州市上城区解放路88号"},
    {"杨磊", "男", "1975-02-08", "13908076655", "028-86671234", "195-3321456",
     "四川省成都市武侯区人民南路四段11号"},
    {"赵敏", "女", "1993-12-19", "13991234560", "029-87654321", "",
     "陕西省西安市雁塔区小寨东路2号"},
    {"黄强", "男", "1980-08-24", "13853117788", "0531-82345678", "",
     "山东省济南市市中区经四路268号"},
};

// A manager who may use every window; the salespersons keep orders and staff.
const char* const Manager = "经理";

const char* const Surnames[] = {
    "王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴",   "周",   "徐",   "孙", "马",
    "朱", "胡", "郭", "何", "高", "林", "罗", "郑", "梁",   "谢",   "宋",   "唐", "许",
    "韩", "冯", "邓", "曹", "彭", "曾", "肖", "田", "董",   "袁",   "潘",   "于", "蒋",
    "蔡", "余", "杜", "叶", "程", "苏", "魏", "吕", "丁",   "任",   "沈",   "姚", "卢",
    "姜", "崔", "钟", "谭", "陆", "汪", "范", "金", "欧阳", "司马", "诸葛",
};
const char* const GivenChars[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
    "明", "超", "霞", "平", "刚", "辉", "鹏", "华", "玲", "建", "国", "红", "文", "斌", "宇",
    "浩", "凯", "晨", "欣", "婷", "雪", "琳", "峰", "博", "志", "海", "波", "燕", "慧", "倩",
    "颖", "鑫", "帆", "俊", "悦", "子", "梓", "涵", "轩", "然", "睿", "雨", "佳", "一", "思",
};
const char* const CompanyHeads[] = {
    "华信", "东方", "金桥", "联创", "恒通", "远大", "新世纪", "中和",
    "宏达", "天宇", "瑞丰", "海纳", "正泰", "博雅", "汇通",
};
const char* const CompanyTails[] = {
    "科技有限公司", "贸易有限公司", "国际旅行社",   "会展服务公司",
    "实业集团",     "医药有限公司", "文化传媒公司", "建设工程公司",
};

struct Db {
    sqlite3* h = nullptr;
    QString* error;
    QString shownAs; // the file named in messages
    ~Db() {
        // An unfinished transaction rolls back on close.
        while (sqlite3_stmt* st = sqlite3_next_stmt(h, nullptr))
            sqlite3_finalize(st);
        sqlite3_close(h);
    }
    // Says why the last call failed, in the words of the fault, and returns false.
    bool failed() {
        *error = DataFiles::sqliteFault(h, sqlite3_extended_errcode(h), shownAs);
        return false;
    }
    // Ends a failed transaction without losing the reason already given: after a
    // full disk SQLite has rolled it back itself.
    void rollback() {
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool exec(const char* sql) {
        if (sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        return failed();
    }
    sqlite3_stmt* prepare(const QString& sql) {
        sqlite3_stmt* st = nullptr;
        const QByteArray u = sql.toUtf8();
        if (sqlite3_prepare_v2(h, u.constData(), int(u.size()), &st, nullptr) != SQLITE_OK) {
            failed();
            return nullptr;
        }
        return st;
    }
    bool step(sqlite3_stmt* st) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
            sqlite3_reset(st);
            return true;
        }
        failed();
        sqlite3_reset(st);
        return false;
    }
    // The values of one text column (to skip names already present).
    QSet<QString> texts(const QString& sql) {
        QSet<QString> out;
        if (sqlite3_stmt* st = prepare(sql)) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out.insert(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                      sqlite3_column_bytes(st, 0)));
            sqlite3_finalize(st);
        }
        return out;
    }
    qint64 scalar(const char* sql) {
        sqlite3_stmt* st = nullptr;
        qint64 v = -1;
        if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
};

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed here: many callers pass a const
// char* or a temporary, and the QByteArray made from it is gone when the call ends. Positions
// count from 1.
void bindText(sqlite3_stmt* st, int i, const QByteArray& s) {
    sqlite3_bind_text(st, i, s.constData(), int(s.size()), SQLITE_TRANSIENT);
}

// Prices end in whole yuan (rack price in tens), as hotels quote them.
double rackPrice(int stars, double factor) {
    // One base price per star rating, 0 to 5; the clamp keeps other ratings inside the table. Four
    // stars and factor 1.3 give 420 * 1.3 = 546, rounded to 550.
    static const double base[] = {160, 160, 180, 280, 420, 680};
    return std::round(base[std::clamp(stars, 0, 5)] * factor / 10.0) * 10.0;
}

bool verifySchema(const QString& path, const QString& shownAs, QString* error) {
    ConnectionString cs;
    cs.dataSource = path;
    const QString name =
        QStringLiteral("velmora-demo-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = SqlDialect::openPrivate(cs.toString(), name, error);
        if (db.isOpen()) {
            QString why;
            ok = Schema::verify(db, &why);
            if (!ok)
                *error = QString("数据库的数据表不对：%1（%2）").arg(why, shownAs);
        } else {
            error->replace(path, shownAs);
        }
    }
    SqlDialect::release(name);
    return ok;
}

// Fills the database file at 'path' in one transaction; messages name 'shownAs'.
bool fillFile(const QString& path, const QString& shownAs, const Options& options, Result* result,
              QString* error, const std::function<void(qint64)>& progress) {
    // The database is this process's while it is filled: a command replacing it
    // waits, and a file replaced all the same is found before the commit.
    struct Taken {
        QString path;
        ~Taken() {
            if (!path.isEmpty())
                DatabaseLock::release(path);
        }
    } taken;
    if (!DataFiles::isScratch(path)) {
        if (!DatabaseLock::acquire(path, error))
            return false;
        taken.path = path;
    }
    const QString identity = DatabaseLock::identity(path);
    if (!verifySchema(path, shownAs, error))
        return false;

    Db db{nullptr, error, shownAs};
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db.h, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        *error = DataFiles::sqliteFault(db.h, rc, shownAs);
        return false;
    }
    sqlite3_extended_result_codes(db.h, 1);
    sqlite3_busy_timeout(db.h, 5000);
    // A large page cache keeps the order indexes in memory while a million rows
    // go in; the one transaction below is committed with a full sync.
    if (!db.exec("PRAGMA cache_size = -262144") || !db.exec("PRAGMA secure_delete = ON") ||
        !db.exec("BEGIN IMMEDIATE"))
        return false;
    const qint64 existingOrders = db.scalar("SELECT count(*) FROM \"订单表\"");
    if (existingOrders > 0 && !options.append) {
        db.rollback();
        *error = QString("数据库中已经有 %1 个订单，示例数据只填入没有订单的数据库。"
                         "要在现有数据后追加示例数据，请加 --append。")
                     .arg(existingOrders);
        return false;
    }

    std::mt19937_64 rng(options.seed);
    auto pick = [&](size_t n) {
        return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng));
    };

    // Hotels and their room types.
    const QSet<QString> hotelsPresent =
        db.texts(QStringLiteral("SELECT \"名称\" FROM \"酒店信息\""));
    sqlite3_stmt* insHotel = db.prepare(
        QStringLiteral("INSERT INTO \"酒店信息\" (\"名称\", \"星级\", \"地址\") VALUES (?, ?, ?)"));
    sqlite3_stmt* insRoom = db.prepare(
        QStringLiteral("INSERT INTO \"房间类型表\" (\"酒店名称\", \"房间类型\", \"会员价\", "
                       "\"内部价\", \"门市价\") "
                       "SELECT ?1, ?2, ?3, ?4, ?5 WHERE NOT EXISTS (SELECT 1 FROM \"房间类型表\" "
                       "WHERE \"酒店名称\" = ?1 AND \"房间类型\" = ?2)"));
    if (!insHotel || !insRoom)
        return false;
    std::vector<QByteArray> hotelNames;
    std::vector<std::vector<QByteArray>> hotelRooms;
    std::vector<std::vector<int>> roomWeights;
    for (size_t h = 0; h < std::size(Hotels); ++h) {
        const Hotel& hotel = Hotels[h];
        hotelNames.emplace_back(hotel.name);
        if (!hotelsPresent.contains(QString::fromUtf8(hotel.name))) {
            bindText(insHotel, 1, hotel.name);
            sqlite3_bind_int(insHotel, 2, hotel.stars);
            bindText(insHotel, 3, hotel.address);
            if (!db.step(insHotel))
                return false;
            ++result->hotels;
        }
        // Every hotel has standard and double rooms; better hotels more kinds.
        std::vector<QByteArray> rooms;
        std::vector<int> weights;
        const size_t kinds =
            std::min<size_t>(std::size(RoomKinds), size_t(2 + hotel.stars / 2 + h % 2));
        for (size_t k = 0; k < kinds; ++k) {
            const RoomKind& kind = RoomKinds[k];
            const double rack = rackPrice(hotel.stars, kind.factor);
            bindText(insRoom, 1, hotel.name);
            bindText(insRoom, 2, kind.name);
            sqlite3_bind_double(insRoom, 3, std::round(rack * 0.85));
            sqlite3_bind_double(insRoom, 4, std::round(rack * 0.7));
            sqlite3_bind_double(insRoom, 5, rack);
            if (!db.step(insRoom))
                return false;
            result->roomTypes += sqlite3_changes(db.h);
            rooms.emplace_back(kind.name);
            weights.push_back(k < 2 ? 10 : 4 - int(k) / 2);
        }
        hotelRooms.push_back(std::move(rooms));
        roomWeights.push_back(std::move(weights));
    }
    sqlite3_finalize(insHotel);
    sqlite3_finalize(insRoom);

    // Salespersons, each also a login user, and the manager.
    const QSet<QString> staffPresent =
        db.texts(QStringLiteral("SELECT \"姓名\" FROM \"业务员表\""));
    const QSet<QString> usersPresent =
        db.texts(QStringLiteral("SELECT \"用户名称\" FROM \"用户表\""));
    sqlite3_stmt* insStaff =
        db.prepare(QStringLiteral("INSERT INTO \"业务员表\" (\"姓名\", \"性别\", \"出生日期\", "
                                  "\"手机\", \"电话\", \"传呼\", \"住址\") "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    sqlite3_stmt* insUser = db.prepare(QStringLiteral(
        "INSERT INTO \"用户表\" (\"用户名称\", \"密码\", \"酒店管理\", \"订单管理\", \"业务管理\", "
        "\"用户管理\") VALUES (?, ?, ?, ?, ?, ?)"));
    if (!insStaff || !insUser)
        return false;
    auto addUser = [&](const char* name, bool all) {
        result->logins << QString::fromUtf8(name);
        if (usersPresent.contains(QString::fromUtf8(name)))
            return true;
        bindText(insUser, 1, name);
        bindText(insUser, 2, PasswordHash::hash(Password).toLatin1());
        sqlite3_bind_int(insUser, 3, all ? 1 : 0);
        sqlite3_bind_int(insUser, 4, 1);
        sqlite3_bind_int(insUser, 5, 1);
        sqlite3_bind_int(insUser, 6, all ? 1 : 0);
        ++result->users;
        return db.step(insUser);
    };
    std::vector<QByteArray> staffNames;
    for (const Person& p : Salespersons) {
        staffNames.emplace_back(p.name);
        if (!staffPresent.contains(QString::fromUtf8(p.name))) {
            const char* values[] = {p.name, p.sex, p.born, p.mobile, p.phone, p.pager, p.address};
            for (int i = 0; i < 7; ++i)
                bindText(insStaff, i + 1, values[i]);
            if (!db.step(insStaff))
                return false;
            ++result->salespersons;
        }
        if (!addUser(p.name, false))
            return false;
    }
    if (!addUser(Manager, true))
        return false;
    sqlite3_finalize(insStaff);
    sqlite3_finalize(insUser);

    // Customers: people mostly, some companies; a pool drawn from repeatedly, so
    // that regular customers come back.
    std::vector<QByteArray> customers;
    const size_t poolSize = size_t(std::clamp<qint64>(options.orders / 4, 50, 20000));
    customers.reserve(poolSize);
    for (size_t i = 0; i < poolSize; ++i) {
        QByteArray name;
        if (pick(10) == 0) {
            name = QByteArray(CompanyHeads[pick(std::size(CompanyHeads))]) +
                   CompanyTails[pick(std::size(CompanyTails))];
        } else {
            name = Surnames[pick(std::size(Surnames))];
            name += GivenChars[pick(std::size(GivenChars))];
            if (pick(3) != 0)
                name += GivenChars[pick(std::size(GivenChars))];
        }
        customers.push_back(name);
    }

    // Booking dates over the last five years and this one, in the order of the
    // order numbers, as they would have been taken.
    const QDate last = QDate::currentDate();
    const QDate first(last.year() - 5, 1, 1);
    const qint64 span = first.daysTo(last) + 1;
    std::vector<QByteArray> dayTexts;
    dayTexts.reserve(size_t(span));
    for (qint64 d = 0; d < span; ++d)
        dayTexts.push_back(first.addDays(d).toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
    std::vector<int> days(size_t(options.orders));
    std::uniform_int_distribution<int> dayDist(0, int(span - 1));
    for (int& d : days)
        d = dayDist(rng);
    std::sort(days.begin(), days.end());

    std::discrete_distribution<int> hotelDist({14, 10, 12, 8, 9, 8, 6, 7, 6, 5, 5, 4});
    std::discrete_distribution<int> staffDist({12, 10, 9, 8, 8, 6, 5, 4});
    std::discrete_distribution<int> nightsDist({30, 24, 16, 10, 6, 4, 5, 1, 1, 1, 1, 0.5, 0.5, 1});
    std::discrete_distribution<int> roomsDist({64, 20, 7, 3, 2, 1, 0.5, 0.5, 0.5, 1.5});
    std::vector<std::discrete_distribution<int>> roomDists;
    for (const auto& w : roomWeights)
        roomDists.emplace_back(w.begin(), w.end());

    // Many orders go in faster with the order indexes built once afterwards (from
    // sorted keys) than kept up to date row by row; it is all one transaction.
    QStringList orderIndexes;
    if (options.orders >= 10000) {
        const QString on = QStringLiteral(" ON ") + SqlDialect::quote(Schema::Orders) + ' ';
        for (const QString& stmt : Schema::createStatements()) {
            if (!stmt.startsWith(QStringLiteral("CREATE INDEX ")) || !stmt.contains(on))
                continue;
            const QString name = stmt.mid(13, stmt.indexOf(on) - 13);
            if (!db.exec(QString("DROP INDEX IF EXISTS %1").arg(name).toUtf8().constData()))
                return false;
            orderIndexes << stmt;
        }
    }
    sqlite3_stmt* insOrder =
        db.prepare(QStringLiteral("INSERT INTO \"订单表\" (\"客户名称\", \"酒店名称\", "
                                  "\"业务人员\", \"房间类型\", \"预定天数\", "
                                  "\"预定间数\", \"预定时间\") VALUES (?, ?, ?, ?, ?, ?, ?)"));
    if (!insOrder)
        return false;
    for (qint64 i = 0; i < options.orders; ++i) {
        const QByteArray& customer = customers[pick(customers.size())];
        const int h = hotelDist(rng);
        const QByteArray& room = hotelRooms[size_t(h)][size_t(roomDists[size_t(h)](rng))];
        const QByteArray& staff = staffNames[size_t(staffDist(rng))];
        const QByteArray& day = dayTexts[size_t(days[size_t(i)])];
        // The texts live until the statement has run: no copies.
        sqlite3_bind_text(insOrder, 1, customer.constData(), int(customer.size()), SQLITE_STATIC);
        sqlite3_bind_text(insOrder, 2, hotelNames[size_t(h)].constData(),
                          int(hotelNames[size_t(h)].size()), SQLITE_STATIC);
        sqlite3_bind_text(insOrder, 3, staff.constData(), int(staff.size()), SQLITE_STATIC);
        sqlite3_bind_text(insOrder, 4, room.constData(), int(room.size()), SQLITE_STATIC);
        sqlite3_bind_int(insOrder, 5, nightsDist(rng) + 1);
        sqlite3_bind_int(insOrder, 6, roomsDist(rng) + 1);
        sqlite3_bind_text(insOrder, 7, day.constData(), int(day.size()), SQLITE_STATIC);
        if (sqlite3_step(insOrder) != SQLITE_DONE) {
            db.failed();
            sqlite3_finalize(insOrder);
            db.rollback();
            return false;
        }
        sqlite3_reset(insOrder);
        if (progress && (i + 1) % 100000 == 0)
            progress(i + 1);
    }
    sqlite3_finalize(insOrder);
    for (const QString& stmt : std::as_const(orderIndexes))
        if (!db.exec(stmt.toUtf8().constData()))
            return false;
    if (DatabaseLock::identity(path) != identity) {
        db.rollback();
        *error = QString("数据库文件 %1 在写入时被其他程序替换了，示例数据没有写入。").arg(shownAs);
        return false;
    }
    if (!db.exec("COMMIT")) {
        db.rollback();
        return false;
    }
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    result->orders = options.orders;
    if (options.orders > 0) {
        result->firstDate = QString::fromLatin1(dayTexts[size_t(days.front())]);
        result->lastDate = QString::fromLatin1(dayTexts[size_t(days.back())]);
    }
    return true;
}

} // namespace

bool fill(const QString& path, const Options& options, Result* result, QString* error,
          const std::function<void(qint64)>& progress) {
    *result = Result();
    if (options.orders < 0) {
        *error = QStringLiteral("订单数不能是负数。");
        return false;
    }
    if (QFileInfo(path).isFile())
        return fillFile(path, path, options, result, error, progress);
    // A new database is built beside its name and given it only once full, so that
    // a kill leaves either no database or the whole sample.
    const QString target = QFileInfo(path).absoluteFilePath();
    if (!DataFiles::makePrivateFolder(QFileInfo(target).absolutePath(), error))
        return false;
    DataFiles::Scratch scratch(target, QStringLiteral("partial"));
    return scratch.create(error) && DatabaseSetup::createTables(scratch.path(), target, error) &&
           fillFile(scratch.path(), target, options, result, error, progress) &&
           scratch.putDatabaseInPlace(DataFiles::Journal::WriteAheadLog, error);
}

} // namespace DemoData
