// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/frmFlash.h"

#include "data/DatabaseThread.h"

#include "shell/Fonts.h"
#include "shell/Placement.h"
#include "shell/Session.h"
#include "shell/Twips.h"

#include <QLabel>
#include <QTimer>

frmFlash::frmFlash(Session& session, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool), m_session(session) {
    setObjectName(QStringLiteral("frmFlash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Twips::toPx(7215), Twips::toPx(2430));

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(Twips::rect(0, 0, 7215, 2415));
    Picture1->setAutoFillBackground(true);
    QPalette pal = Picture1->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 255));
    Picture1->setPalette(pal);
    // The rest of the window (below the picture box) in the same colour.
    setAutoFillBackground(true);
    setPalette(pal);

    Label1 = new QLabel(QStringLiteral("Velmora"), Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Twips::rect(720, 720, 5535, 975));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont f(Fonts::kaiFamily());
    f.setPointSize(42);
    Label1->setFont(f);
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, QColor(0, 0, 255));
    Label1->setPalette(lp);

    Placement::placeOnScreen(this, 7215, 2430);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &frmFlash::Timer1_Timer);
    Timer1->start();
}

void frmFlash::Timer1_Timer() {
    Timer1->stop();
    if (m_session.startupBusy() || DatabaseThread::isWaiting()) {
        // The startup's check of the database still waits for it: the splash stays
        // until the check is over, as it did when the check answered at once.
        QTimer::singleShot(20, this, &frmFlash::Timer1_Timer);
        return;
    }
    hide();
    deleteLater();
    m_session.showLogin();
}
