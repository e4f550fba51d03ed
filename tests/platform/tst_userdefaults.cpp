#include "platform/UserDefaults.h"
#include "tests/support/FileSizeLimit.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace davlo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}


} // namespace

class TestUserDefaults : public QObject
{
    Q_OBJECT
private slots:
    // The file cannot take a write (in a child whose files cannot grow): each failed write is
    // told (a notice dismissed after the first is given again), the values hold for the run,
    // and once there is room they are all saved.
    void writeTheFileDoesNotTakeIsTold_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("a few bytes fit") << 10;
    }
    void writeTheFileDoesNotTakeIsTold()
    {
        QFETCH(int, limit);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        {
            UserDefaults before(path);
            before.setValue(QStringLiteral("gameMode"), false);
            QVERIFY(before.isSaved());
        }
        const QByteArray old = readAll(path);
        QVERIFY(!old.isEmpty());

        const std::optional<QString> answer = test::underFileSizeLimit(limit, [&] {
            UserDefaults defaults(path);
            int told = 0;
            QObject::connect(&defaults, &UserDefaults::saveFailed, [&told] { ++told; });
            defaults.setValue(QStringLiteral("cap60Hz"), true);
            defaults.setValue(QStringLiteral("textScale"), 1.3);
            defaults.remove(QStringLiteral("gameMode"));
            const bool savedWhileFull = defaults.isSaved();
            const bool unchanged = readAll(path) == old;
            const bool inEffect = defaults.cap60Hz() && !defaults.contains(QStringLiteral("gameMode"));
            const int toldWhileFull = told;
            const bool freed = test::freeSpace();
            defaults.setValue(QStringLiteral("appearance"), QStringLiteral("Dark"));
            return QStringLiteral("%1 %2 %3 %4 %5 %6")
                .arg(toldWhileFull)
                .arg(savedWhileFull)
                .arg(unchanged)
                .arg(inEffect)
                .arg(freed && defaults.isSaved())
                .arg(told);
        });
        QVERIFY(answer);
        // told for each of three writes, not saved, file as it was, values in effect; saved
        // later, not told again
        QCOMPARE(*answer, QStringLiteral("3 0 1 1 1 3"));
        QSettings saved(path, QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("cap60Hz")).toString(), QStringLiteral("true"));
        QCOMPARE(saved.value(QStringLiteral("textScale")).toDouble(), 1.3);
        QCOMPARE(saved.value(QStringLiteral("appearance")).toString(), QStringLiteral("Dark"));
        QVERIFY(!saved.contains(QStringLiteral("gameMode")));
    }

    // A line the INI reader cannot parse (written by hand or by another program) is no failed
    // write: the value is saved and nothing is told. A write the disk does not take is still
    // told on such a file.
    void unparsableLine_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<bool>("full");
        QTest::newRow("section without its bracket") << QByteArray("[General\ngameMode=false\n") << false;
        QTest::newRow("line without a value") << QByteArray("gameMode=false\nstray\n") << false;
        QTest::newRow("section without its bracket, disk full")
            << QByteArray("[General\ngameMode=false\n") << true;
        QTest::newRow("line without a value, disk full") << QByteArray("gameMode=false\nstray\n") << true;
    }
    void unparsableLine()
    {
        QFETCH(QByteArray, old);
        QFETCH(bool, full);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        const auto write = [&] {
            UserDefaults defaults(path);
            int told = 0;
            QObject::connect(&defaults, &UserDefaults::saveFailed, [&told] { ++told; });
            defaults.setValue(QStringLiteral("textScale"), 1.3);
            defaults.setValue(QStringLiteral("cap60Hz"), true);
            return QStringLiteral("%1 %2").arg(told).arg(defaults.isSaved());
        };
        const std::optional<QString> answer = full ? test::underFileSizeLimit(0, write) : write();
        QVERIFY(answer);
        if (full) {
            QCOMPARE(*answer, QStringLiteral("2 0"));
            QCOMPARE(readAll(path), old);
            return;
        }
        QCOMPARE(*answer, QStringLiteral("0 1"));
        QSettings saved(path, QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("textScale")).toDouble(), 1.3);
        QCOMPARE(saved.value(QStringLiteral("cap60Hz")).toString(), QStringLiteral("true"));
    }

    void writesAreSavedAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.ini"));
        UserDefaults defaults(path);
        int told = 0;
        connect(&defaults, &UserDefaults::saveFailed, this, [&told] { ++told; });
        defaults.setValue(QStringLiteral("cap60Hz"), true);
        QVERIFY(defaults.isSaved());
        QVERIFY(readAll(path).contains("cap60Hz=true"));
        QCOMPARE(told, 0);
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
