/*
 * Checks the small sheet that asks for one line of text: its start state, trimming, confirming,
 * cancelling, and how its texts are drawn. Most tests open it over a window through open(), whose
 * callback notes what was submitted and whether the sheet was still visible then. They type or
 * click, and afterwards wait for the sheet to be deleted. The last test sets the language and text
 * scale for the whole process and puts both back when it ends.
 */
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/L10n.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace davlo;

class TestTextPromptSheet : public QObject
{
    Q_OBJECT

    struct Opened
    {
        // Parent of the sheet, so it deletes a sheet that is still open when the test ends.
        QWidget window;
        QPointer<TextPromptSheet> sheet;
        QStringList submitted;
        bool visibleDuringSubmit = false;
    };

    // The callback keeps a reference to o, so o must outlive the sheet. The result goes through o
    // because QVERIFY returns without a value and therefore needs a void function.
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
                // Noted at the moment of the call, because the sheet submits first and closes
                // afterwards. By the time the test could look, it may be gone.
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
        // The button judges the trimmed text, so blanks alone leave it disabled just like an empty
        // field.
        QTest::newRow("blanks only") << "   " << false << "";
        QTest::newRow("tabs only") << "\t\t" << false << "";
        // U+00A0 is trimmed like an ordinary space, so a pasted name does not keep an invisible
        // edge.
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
            // The sheet is still open here and goes away with its window.
            return;
        }
        QCOMPARE(o.submitted, QStringList{submitted});
        QVERIFY(o.visibleDuringSubmit);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
    }

    void lineEndsAreNotTrimmed()
    {
        // Trimming takes the leading space but stops at the line feed, which is no blank here. The
        // second case has nothing but line ends and comes back whole.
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
        // The title is the only label. The prompt appears as the field's placeholder instead.
        QCOMPARE(labels.size(), 1);
        // With automatic detection the label would take the tags for markup and show a bold R&D
        // without them.
        QCOMPARE(labels.first()->textFormat(), Qt::PlainText);
        QCOMPARE(labels.first()->text(), QStringLiteral("<b>R&D</b>"));
        // "&&" shows one "&" and underlines nothing.
        QCOMPARE(sheet->actionButton()->text(), QStringLiteral("Save && Run"));
        sheet->close();
    }

    // A long placeholder, Winetricks' with its example, is shown whole at every text size and
    // in Korean: as wide as the same text in a field with room to spare.
    void aLongPlaceholderIsShownWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("scale");
        for (const char* language : {"en", "ko"})
            for (double scale : {1.0, 1.3})
                QTest::addRow("%s, %g", language, scale) << QString::fromLatin1(language) << scale;
    }
    void aLongPlaceholderIsShownWhole()
    {
        QFETCH(QString, language);
        QFETCH(double, scale);
        // Set before the sheet is built, so that it is laid out in this language and at this
        // scale.
        L10n::setPreferredLanguages({language});
        m_views->settings().setValue(QStringLiteral("textScale"), scale);
        // Both settings outlast this test, so they are put back even when a check returns early.
        const auto restore = qScopeGuard([this] {
            L10n::setPreferredLanguages({QStringLiteral("en")});
            m_views->settings().setValue(QStringLiteral("textScale"), 1.0);
        });
        const QString prompt =
            QStringLiteral("Verbs separated by spaces (e.g. vcrun2019 dotnet48 corefonts)");
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* sheet = new TextPromptSheet(QStringLiteral("Winetricks"), prompt, QString(),
                                          QStringLiteral("Run"), {}, &window);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QLineEdit* field = sheet->field();
        // A caret or a focus mark in the picture would be counted as part of the text.
        field->clearFocus();
        QLineEdit roomy;
        roomy.setFont(field->font());
        roomy.setPlaceholderText(prompt);
        // Wide enough that nothing is cut. The equal height makes the measured rows cross the
        // letters at the same level in both fields.
        roomy.resize(3000, field->height());
        // The columns the placeholder's letters take.
        const auto inkWidth = [](QLineEdit* shown) {
            const QImage image = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Both sides of the comparison are made opaque, so only the colour decides.
            const QRgb base = shown->palette().color(QPalette::Base).rgb() | 0xFF000000u;
            // Seven rows around the middle are read: at a height of 30, rows 12 to 18.
            const int middle = image.height() / 2;
            // Both start beyond the picture, so the first pixel of text replaces them. Without
            // text the result is negative.
            int first = image.width();
            int last = -1;
            // Clear of the field's frame, within the text's line.
            for (int y = middle - 3; y <= middle + 3; ++y)
                for (int x = 3; x < image.width() - 3; ++x)
                    if ((image.pixel(x, y) | 0xFF000000u) != base) {
                        first = qMin(first, x);
                        last = qMax(last, x);
                    }
            return last - first;
        };
        const int shown = inkWidth(field);
        const int whole = inkWidth(&roomy);
        sheet->close();
        // A cut placeholder ends earlier than the whole one. One pixel of difference is allowed
        // for rounding: 400 of 401 passes, 380 of 401 does not.
        QVERIFY2(qAbs(shown - whole) <= 1, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(whole)));
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestTextPromptSheet)
#include "tst_textpromptsheet.moc"
