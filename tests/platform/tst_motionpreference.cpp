#include "platform/FirstFrame.h"
#include "platform/MotionPreference.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace davlo;

class TestMotionPreference : public QObject
{
    Q_OBJECT

private slots:
    void init() { qunsetenv("DAVLO_REDUCE_MOTION"); }
    void cleanup() { qunsetenv("DAVLO_REDUCE_MOTION"); }

    void reduceMotion_data()
    {
        QTest::addColumn<QByteArray>("environment"); // "-": not set
        QTest::addColumn<QByteArray>("gsettings");   // the stand-in's script body; empty: none
        QTest::addColumn<bool>("reduce");
        QTest::newRow("nothing says so") << QByteArray("-") << QByteArray() << false;
        QTest::newRow("GNOME animations off") << QByteArray("-") << QByteArray("echo false") << true;
        QTest::newRow("GNOME animations on") << QByteArray("-") << QByteArray("echo true") << false;
        QTest::newRow("GNOME has no such key")
            << QByteArray("-") << QByteArray("echo 'No such key' >&2; exit 1") << false;
        QTest::newRow("variable 1") << QByteArray("1") << QByteArray("echo true") << true;
        QTest::newRow("variable true wins over GNOME")
            << QByteArray("true") << QByteArray("echo true") << true;
        QTest::newRow("variable 0 wins over GNOME") << QByteArray("0") << QByteArray("echo false") << false;
        QTest::newRow("variable empty") << QByteArray("") << QByteArray("echo false") << false;
    }
    void reduceMotion()
    {
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, gsettings);
        QFETCH(bool, reduce);
        QTemporaryDir dir;
        QString program = dir.filePath(QStringLiteral("missing-gsettings"));
        if (!gsettings.isEmpty()) {
            program = writeGsettings(
                dir,
                "[ \"$*\" = 'get org.gnome.desktop.interface enable-animations' ] || exit 9\n" + gsettings);
        }
        if (environment != "-")
            qputenv("DAVLO_REDUCE_MOTION", environment);
        QCOMPARE(patient(program).reduceMotion(), reduce);
        QCOMPARE(asked(patient(program)), std::optional<bool>(reduce));
    }

    // The window never waits long for a desktop that does not answer.
    void aHangingDesktopCountsAsNoWish()
    {
        QTemporaryDir dir;
        const QString program = writeGsettings(dir, "exec sleep 30");
        QCOMPARE(SystemMotionPreference(program).reduceMotion(), false);
        QCOMPARE(asked(SystemMotionPreference(program)), std::optional<bool>(false));
    }

    // Asking returns before gsettings ends; an asker gone before the answer hears nothing.
    void askingDoesNotWait()
    {
        QTemporaryDir dir;
        // It answers only once the test lets it, so the ask is known to return while it runs.
        const QString go = dir.filePath(QStringLiteral("go"));
        const QString program =
            writeGsettings(dir, "while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.01; done; echo false");
        const SystemMotionPreference preference = patient(program);
        std::optional<bool> answer;
        QObject context;
        preference.askReduceMotion(&context, [&](bool reduce) { answer = reduce; });
        QVERIFY(!answer);
        QVERIFY(QFile(go).open(QIODevice::WriteOnly));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(*answer, true);

        int answers = 0;
        auto gone = std::make_unique<QObject>();
        preference.askReduceMotion(gone.get(), [&](bool) { ++answers; });
        gone.reset();
        // A question asked after it is answered after it: by then the first one had its chance.
        QCOMPARE(asked(preference), std::optional<bool>(true));
        QCOMPARE(answers, 0);
    }

    // At the application's start the desktop is asked once the window's first frame is out; a
    // wish in the environment answers at once.
    void theDesktopIsAskedAfterTheFirstFrame()
    {
        QTemporaryDir dir;
        const QString program = writeGsettings(dir, "echo false");
        const SystemMotionPreference preference = patient(program);
        FirstFrame::hold(std::chrono::hours(1));
        const auto drawn = qScopeGuard([] { FirstFrame::drawn(); });
        QObject context;
        std::optional<bool> answer;
        preference.askReduceMotion(&context, [&](bool reduce) { answer = reduce; });
        QTest::qWait(300);
        QVERIFY(!answer);

        qputenv("DAVLO_REDUCE_MOTION", "1");
        std::optional<bool> wish;
        preference.askReduceMotion(&context, [&](bool reduce) { wish = reduce; });
        QCOMPARE(wish, std::optional<bool>(true));
        qunsetenv("DAVLO_REDUCE_MOTION");

        FirstFrame::drawn();
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);
        QCOMPARE(*answer, true);
    }

private:
    // A preference whose desktop may be slow to answer on a busy machine and still has its say.
    static SystemMotionPreference patient(const QString& program)
    {
        return SystemMotionPreference(program, std::chrono::seconds(60));
    }

    // A gsettings stand-in running `body` in the folder; its path.
    static QString writeGsettings(const QTemporaryDir& dir, const QByteArray& body)
    {
        const QString program = dir.filePath(QStringLiteral("gsettings"));
        QFile file(program);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(program));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

    // The answer the preference gives when asked, waiting for it.
    static std::optional<bool> asked(const MotionPreference& preference)
    {
        std::optional<bool> answer;
        QObject context;
        preference.askReduceMotion(&context, [&](bool reduce) { answer = reduce; });
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 30000);
        return answer;
    }
};

QTEST_GUILESS_MAIN(TestMotionPreference)
#include "tst_motionpreference.moc"
