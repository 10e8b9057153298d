-- SPDX-License-Identifier: GPL-3.0-or-later
-- The tables as a database file of schema version 2 holds them, one statement a
-- line: files made by earlier builds are refused as an earlier version and upgraded
-- by check --repair.
CREATE TABLE "用户表" ("编号" INTEGER PRIMARY KEY AUTOINCREMENT, "用户名称" TEXT, "密码" TEXT, "酒店管理" INTEGER, "订单管理" INTEGER, "业务管理" INTEGER, "用户管理" INTEGER) STRICT
CREATE TABLE "酒店信息" ("编号" INTEGER PRIMARY KEY AUTOINCREMENT, "名称" TEXT, "星级" INTEGER, "地址" TEXT) STRICT
CREATE TABLE "房间类型表" ("编号" INTEGER PRIMARY KEY AUTOINCREMENT, "酒店名称" TEXT, "房间类型" TEXT, "会员价" REAL, "内部价" REAL, "门市价" REAL) STRICT
CREATE TABLE "订单表" ("订单编号" INTEGER PRIMARY KEY AUTOINCREMENT, "客户名称" TEXT, "酒店名称" TEXT, "业务人员" TEXT, "房间类型" TEXT, "预定天数" INTEGER, "预定间数" INTEGER, "预定时间" TEXT CHECK ("预定时间" IS NULL OR "预定时间" IS date("预定时间", '+0 days') OR "预定时间" IS datetime("预定时间", '+0 days'))) STRICT
CREATE TABLE "业务员表" ("编号" INTEGER PRIMARY KEY AUTOINCREMENT, "姓名" TEXT, "性别" TEXT, "出生日期" TEXT CHECK ("出生日期" IS NULL OR "出生日期" IS date("出生日期", '+0 days') OR "出生日期" IS datetime("出生日期", '+0 days')), "手机" TEXT, "电话" TEXT, "传呼" TEXT, "住址" TEXT) STRICT
PRAGMA user_version = 2
CREATE INDEX "用户表_用户名称" ON "用户表" ("用户名称")
CREATE INDEX "酒店信息_名称" ON "酒店信息" ("名称")
CREATE INDEX "房间类型表_酒店名称" ON "房间类型表" ("酒店名称", "房间类型")
CREATE INDEX "订单表_业务人员" ON "订单表" ("业务人员", "预定时间")
CREATE INDEX "订单表_客户名称" ON "订单表" ("客户名称")
CREATE INDEX "订单表_预定时间" ON "订单表" ("预定时间")
CREATE INDEX "业务员表_姓名" ON "业务员表" ("姓名")
CREATE TABLE "velmora_changes" (seq INTEGER PRIMARY KEY AUTOINCREMENT, tbl TEXT NOT NULL, row_key INTEGER NOT NULL) STRICT
CREATE TRIGGER "velmora_changes_trim" AFTER INSERT ON "velmora_changes" BEGIN DELETE FROM "velmora_changes" WHERE seq <= NEW.seq - 10000; END
CREATE TRIGGER "用户表_changes_insert" AFTER INSERT ON "用户表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('用户表', NEW."编号"); END
CREATE TRIGGER "用户表_changes_update" AFTER UPDATE ON "用户表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('用户表', NEW."编号"); INSERT INTO "velmora_changes" (tbl, row_key) SELECT '用户表', OLD."编号" WHERE OLD."编号" IS NOT NEW."编号"; END
CREATE TRIGGER "用户表_changes_delete" AFTER DELETE ON "用户表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('用户表', OLD."编号"); END
CREATE TRIGGER "酒店信息_changes_insert" AFTER INSERT ON "酒店信息" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('酒店信息', NEW."编号"); END
CREATE TRIGGER "酒店信息_changes_update" AFTER UPDATE ON "酒店信息" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('酒店信息', NEW."编号"); INSERT INTO "velmora_changes" (tbl, row_key) SELECT '酒店信息', OLD."编号" WHERE OLD."编号" IS NOT NEW."编号"; END
CREATE TRIGGER "酒店信息_changes_delete" AFTER DELETE ON "酒店信息" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('酒店信息', OLD."编号"); END
CREATE TRIGGER "房间类型表_changes_insert" AFTER INSERT ON "房间类型表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('房间类型表', NEW."编号"); END
CREATE TRIGGER "房间类型表_changes_update" AFTER UPDATE ON "房间类型表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('房间类型表', NEW."编号"); INSERT INTO "velmora_changes" (tbl, row_key) SELECT '房间类型表', OLD."编号" WHERE OLD."编号" IS NOT NEW."编号"; END
CREATE TRIGGER "房间类型表_changes_delete" AFTER DELETE ON "房间类型表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('房间类型表', OLD."编号"); END
CREATE TRIGGER "订单表_changes_insert" AFTER INSERT ON "订单表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('订单表', NEW."订单编号"); END
CREATE TRIGGER "订单表_changes_update" AFTER UPDATE ON "订单表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('订单表', NEW."订单编号"); INSERT INTO "velmora_changes" (tbl, row_key) SELECT '订单表', OLD."订单编号" WHERE OLD."订单编号" IS NOT NEW."订单编号"; END
CREATE TRIGGER "订单表_changes_delete" AFTER DELETE ON "订单表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('订单表', OLD."订单编号"); END
CREATE TRIGGER "业务员表_changes_insert" AFTER INSERT ON "业务员表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('业务员表', NEW."编号"); END
CREATE TRIGGER "业务员表_changes_update" AFTER UPDATE ON "业务员表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('业务员表', NEW."编号"); INSERT INTO "velmora_changes" (tbl, row_key) SELECT '业务员表', OLD."编号" WHERE OLD."编号" IS NOT NEW."编号"; END
CREATE TRIGGER "业务员表_changes_delete" AFTER DELETE ON "业务员表" BEGIN INSERT INTO "velmora_changes" (tbl, row_key) VALUES ('业务员表', OLD."编号"); END
