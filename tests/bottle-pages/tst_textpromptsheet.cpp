#include "bottle-pages/TextPromptSheet.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace davlo;

class TestTextPromptSheet : public QObject
{
    Q_OBJECT

    struct Opened
    {
        QWidget window;
        QPointer<TextPromptSheet> sheet;
        QStringList submitted;
        bool visibleDuringSubmit = false;
    };

    void open(Opened& o, const QString& initial)
    {
        o.window.resize(600, 400);
        o.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&o.window));
        o.sheet = new TextPromptSheet(
            QStringLiteral("Rename Bottle"), QStringLiteral("Letters, numbers, spaces, - _ ."), initial,
            QStringLiteral("Rename"),
            [&o](const QString& text) {
                o.submitted << text;
                o.visibleDuringSubmit = o.sheet && o.sheet->isVisible();
            },
            &o.window);
        o.sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(o.sheet));
    }

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void opensWithInitialTextAsAWindowModalSheet()
    {
        Opened o;
        open(o, QStringLiteral("Games"));
        QCOMPARE(o.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(o.sheet->field()->text(), QStringLiteral("Games"));
        QCOMPARE(o.sheet->field()->placeholderText(), QStringLiteral("Letters, numbers, spaces, - _ ."));
        QVERIFY(o.sheet->actionButton()->isEnabled());
        QCOMPARE(o.sheet->actionButton()->text(), QStringLiteral("Rename"));
        QCOMPARE(o.sheet->width(), 420);
    }

    void typedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("submitted");
        QTest::newRow("blanks around words") << "  New Games \t" << true << "New Games";
        QTest::newRow("blanks only") << "   " << false << "";
        QTest::newRow("tabs only") << "\t\t" << false << "";
        QTest::newRow("no-break spaces count as blanks")
            << QStringLiteral("\u00a0Disk\u00a0") << true << "Disk";
        QTest::newRow("one character") << "x" << true << "x";
    }
    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QString, submitted);
        Opened o;
        open(o, QString());
        QVERIFY(!o.sheet->actionButton()->isEnabled());
        QTest::keyClicks(o.sheet->field(), typed);
        QCOMPARE(o.sheet->actionButton()->isEnabled(), enabled);
        // Return confirms only while the button is enabled.
        QTest::keyClick(o.sheet->field(), Qt::Key_Return);
        if (!enabled) {
            QVERIFY(o.submitted.isEmpty());
            QVERIFY(o.sheet && o.sheet->isVisible());
            return;
        }
        QCOMPARE(o.submitted, QStringList{submitted});
        QVERIFY(o.visibleDuringSubmit);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
    }

    void lineEndsAreNotTrimmed()
    {
        QCOMPARE(TextPromptSheet::trimmedText(QStringLiteral(" a b\n")), QStringLiteral("a b\n"));
        QCOMPARE(TextPromptSheet::trimmedText(QStringLiteral("\r\n")), QStringLiteral("\r\n"));
    }

    void escapeAndCancelSubmitNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel") << false;
    }
    void escapeAndCancelSubmitNothing()
    {
        QFETCH(bool, escape);
        Opened o;
        open(o, QStringLiteral("Games"));
        if (escape)
            QTest::keyClick(o.sheet->field(), Qt::Key_Escape);
        else
            QTest::mouseClick(o.sheet->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QVERIFY(o.submitted.isEmpty());
    }

    void textsAreShownAsTheyAre()
    {
        Opened o;
        o.window.show();
        auto* sheet = new TextPromptSheet(QStringLiteral("<b>R&D</b>"), QStringLiteral("p"), QString(),
                                          QStringLiteral("Save & Run"), {}, &o.window);
        sheet->open();
        const QList<QLabel*> labels = sheet->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(labels.first()->text(), QStringLiteral("<b>R&D</b>"));
        // "&&" shows one "&" and underlines nothing.
        QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Save && Run"));
        sheet->close();
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestTextPromptSheet)
#include "tst_textpromptsheet.moc"
