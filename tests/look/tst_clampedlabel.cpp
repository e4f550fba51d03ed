/*
 * Checks how a label breaks its text into a limited number of lines and marks what it cut with an
 * ellipsis. The table tests ask for the lines at a width built from the label's own font, so the
 * rows do not rely on one particular font size. A second group measures, changes one property and
 * measures again at the same width, to catch results kept from before the change.
 */
#include "look/ClampedLabel.h"

#include <QtTest>

using namespace davlo;

class TestClampedLabel : public QObject
{
    Q_OBJECT

private slots:
    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("widthInChars");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits one line") << "Steam" << 1 << 20 << 1 << false;
        QTest::newRow("one line, cut") << "A bottle with a long name" << 1 << 10 << 1 << true;
        QTest::newRow("wraps to two") << "Epic Games Store and free weekly games" << 2 << 24 << 2 << false;
        QTest::newRow("three lines' worth in two") << "one two three four five six seven eight nine ten eleven"
                                                   << 2 << 16 << 2 << true;
        // The word has 34 letters and no place to break, so it must be split inside to fill two
        // lines, and the rest is cut.
        QTest::newRow("a word longer than the line") << "Supercalifragilisticexpialidocious" << 2 << 10 << 2 << true;
        QTest::newRow("a line feed starts a line") << "first\nsecond" << 2 << 30 << 2 << false;
        // Empty text gives no lines at all, not one empty line.
        QTest::newRow("empty") << "" << 2 << 10 << 0 << false;
    }
    void lines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, widthInChars);
        QFETCH(int, lines);
        QFETCH(bool, cut);
        ClampedLabel label(text, maxLines);
        // The width is counted in letters "x" of the label's font; a row with 20 gets the room
        // that twenty of them take.
        const int width = QFontMetrics(label.font()).horizontalAdvance(QLatin1Char('x')) * widthInChars;
        const QStringList shown = label.visibleLines(width);
        QCOMPARE(shown.size(), lines);
        // The last line must end in an ellipsis exactly when text was cut. Empty text is left out,
        // as a list without lines has no last one.
        if (lines > 0)
            QCOMPARE(shown.last().endsWith(QChar(0x2026)), cut);
        // The ellipsis is part of the line here, so it has to fit within the width as well.
        for (const QString& line : shown)
            QVERIFY(QFontMetrics(label.font()).horizontalAdvance(line) <= width);
        // The height must pass one line of the font just when more than one line is shown; the
        // empty row has to stay at or below it.
        if (maxLines > 1)
            QCOMPARE(label.heightForWidth(width) > QFontMetrics(label.font()).height(), lines > 1);
    }

    // The lines and sizes follow a new text, font or line limit at a width already measured.
    void measuresFollowChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("widthInChars");
        QTest::newRow("text") << "text" << 24;
        QTest::newRow("font") << "font" << 40;
        QTest::newRow("lines") << "lines" << 24;
    }
    void measuresFollowChanges()
    {
        QFETCH(QString, change);
        QFETCH(int, widthInChars);
        const QString longText = QStringLiteral("one two three four five six seven eight nine ten");
        // Each row starts from a state that gives fewer lines: a single word for "text", a limit
        // of one for "lines". The "font" row relies on the small font instead.
        ClampedLabel label(change == QLatin1String("text") ? QStringLiteral("one") : longText,
                           change == QLatin1String("lines") ? 1 : 3);
        QFont small = label.font();
        small.setPixelSize(10);
        label.setFont(small);
        // Taken once from the small font and then left alone. In the "font" row the 48 characters
        // grow from 10 to 20 pixels at this same width, so they need more lines.
        const int width = QFontMetrics(small).horizontalAdvance(QLatin1Char('x')) * widthInChars;
        // These calls come before the change on purpose: they make the label measure at this
        // width, so a result it wrongly kept would show up afterwards.
        const QStringList before = label.visibleLines(width);
        const int heightBefore = label.heightForWidth(width);
        const QSize hintBefore = label.sizeHint();
        if (change == QLatin1String("text")) {
            label.setText(longText);
        } else if (change == QLatin1String("font")) {
            QFont large = small;
            large.setPixelSize(20);
            label.setFont(large);
        } else {
            label.setMaxLines(3);
        }
        const QStringList after = label.visibleLines(width);
        QVERIFY2(after.size() > before.size(), qPrintable(after.join(QLatin1Char('|'))));
        // The static function gets everything it needs as arguments, so its answer cannot come
        // from the label's earlier state.
        QCOMPARE(after, ClampedLabel::lines(label.text(), label.font(), width, label.maxLines()));
        QVERIFY(label.heightForWidth(width) > heightBefore);
        // The text's own width holds it on one line, whatever the limit.
        if (change != QLatin1String("lines"))
            QVERIFY(label.sizeHint() != hintBefore);
    }

    // Outside text is never read as markup.
    void markupIsShownAsItIs()
    {
        // Screen readers get the same literal text through the accessible name, tags and ampersand
        // included.
        ClampedLabel label(QStringLiteral("<i>name</i> & more"), 1);
        QCOMPARE(label.visibleLines(1000), QStringList{QStringLiteral("<i>name</i> & more")});
        QCOMPARE(label.accessibleName(), QStringLiteral("<i>name</i> & more"));
    }
};

QTEST_MAIN(TestClampedLabel)
#include "tst_clampedlabel.moc"
