// SPDX-License-Identifier: GPL-3.0-or-later
#include "AwkwardTexts.h"

const QList<AwkwardText>& awkwardTexts() {
    static const QList<AwkwardText> all = {
        {"blanks", QStringLiteral("   ")},
        {"quotes", QStringLiteral("他说\"好\"，O'Brien's `x`")},
        {"apostrophe", QStringLiteral("O'Brien 大酒店")},
        {"percent", QStringLiteral("%")},
        {"underscore", QStringLiteral("_")},
        {"backslash", QStringLiteral("a\\b")},
        {"like patterns", QStringLiteral("%_\\%\\_")},
        {"sql comment", QStringLiteral("' OR 1=1 --")},
        {"sql always true", QStringLiteral("' OR '1'='1")},
        {"sql double-quoted", QStringLiteral("\" OR \"\"=\"")},
        {"sql statement", QStringLiteral("x'); DROP TABLE 订单表; --")},
        {"sql after a name", QStringLiteral("北京饭店' --")},
        {"sql second statement", QStringLiteral("1; DELETE FROM 业务员表")},
        {"sql union", QStringLiteral("') OR 1=1 UNION SELECT * FROM 用户表 --")},
        {"control characters", QString("a\tb") + QChar(1) + "c" + QChar(0x7f), false},
        {"outside the BMP", QString::fromUtf8("𠀀𝄞😀")},
        {"100000 characters", QString(100000, QChar(u'长'))},
    };
    return all;
}
