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
    // The file cannot take a write (in a child whose files cannot grow): the failure is told
    // once, the values hold for the run, and once there is room they are all saved.
    void writeTheFileDoesNotTakeIsToldOnce_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("nothing fits") << 0;
        QTest::newRow("a few bytes fit") << 10;
    }
    void writeTheFileDoesNotTakeIsToldOnce()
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
        // told once, not saved, file as it was, values in effect; saved later, not told again
        QCOMPARE(*answer, QStringLiteral("1 0 1 1 1 1"));
        QSettings saved(path, QSettings::IniFormat);
        QCOMPARE(saved.value(QStringLiteral("cap60Hz")).toString(), QStringLiteral("true"));
        QCOMPARE(saved.value(QStringLiteral("textScale")).toDouble(), 1.3);
        QCOMPARE(saved.value(QStringLiteral("appearance")).toString(), QStringLiteral("Dark"));
        QVERIFY(!saved.contains(QStringLiteral("gameMode")));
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
