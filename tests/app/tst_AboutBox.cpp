#include "AboutBox.h"

#include <QtTest>

#include <QLabel>

#include "WindowSettings.h"

class TestAboutBox final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void links();
    void centredOverMainWindow();
    void layoutFollowsFontSize();
};

void TestAboutBox::links()
{
    QCOMPARE(AboutBox::ContactUrl().toString(),
             QStringLiteral("mailto:quillet@example.org?SUBJECT=Quillet"));
    QCOMPARE(AboutBox::ContactUrl().scheme(), QStringLiteral("mailto"));
    QVERIFY(QUrl(AboutBox::WebAddress()).isValid());
}

void TestAboutBox::centredOverMainWindow()
{
    QCOMPARE(AboutBox::CentredOver(QRect(504, 220, 439, 600), QSize(334, 137)), QPoint(556, 451));
    // Halves round toward zero, also when the box is the larger one.
    QCOMPARE(AboutBox::CentredOver(QRect(0, 0, 100, 100), QSize(335, 137)), QPoint(-117, -18));

    QWidget main;
    main.setGeometry(300, 200, 433, 567);
    main.show();
    AboutBox about(&main);
    about.show();
    const QRect box = about.frameGeometry();
    const QRect frame = main.frameGeometry();
    QCOMPARE(box.left(), frame.left() + (frame.width() - box.width()) / 2);
    QCOMPARE(box.top(), frame.top() + (frame.height() - box.height()) / 2);
}

// The designed places inside a margin: the picture and the title clear of the
// top and left edges, every label clear of the right and bottom ones, the
// links right of their captions whatever the fonts, and at their own places
// and in the box's own width where the fonts fit.
void TestAboutBox::layoutFollowsFontSize()
{
    AboutBox about(nullptr);
    about.show();
    const bool large = LargeFonts(about);
    const int margin = 8;
    QCOMPARE(about.suiImagePanel1->geometry(), QRect(margin, margin, 97, 97));
    QCOMPARE(about.Label1->pos(), QPoint(margin + 104, margin));
    QVERIFY(about.width() >= (large ? 376 : 328));
    QVERIFY(about.height() >= 97 + 2 * margin);
    for (const QLabel *label : {about.Label1, about.Label2, about.Label3, about.Label4,
                                about.Label5, about.Label6, about.Label7, about.Label8}) {
        QVERIFY2(label->geometry().right() < about.width() - margin, qPrintable(label->text()));
        QVERIFY2(label->geometry().bottom() < about.height() - margin, qPrintable(label->text()));
    }
    QVERIFY(about.Label4->x() + about.Label4->sizeHint().width() <= about.Label5->x());
    QVERIFY(about.Label6->x() + about.Label6->sizeHint().width() < about.Label7->x());
    if (!large) {
        QCOMPARE(about.width(), 328);
        QCOMPARE(about.Label5->x(), margin + 144);
        QCOMPARE(about.Label7->x(), margin + 152);
    }
}

QTEST_MAIN(TestAboutBox)
#include "tst_AboutBox.moc"
