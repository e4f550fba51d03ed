// davlo_screenshots [folder] [name filter...]: renders every registered shot in every look
// and writes one PNG per shot and look into the folder. A development tool, not a test.

#include "bottles/L10n.h"
#include "look/Look.h"
#include "look/ViewWork.h"
#include "tools/screenshots/Shots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace davlo;

namespace {

struct Look
{
    AppAppearance appearance;
    const char* appearanceName;
    double textScale;
    const char* sizeName;
    const char* language;
};

QList<Look> allLooks()
{
    QList<Look> looks;
    for (const auto& [appearance, appearanceName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}})
        for (const auto& [scale, sizeName] : {std::pair{rawValue(TextSize::small), "small"},
                                               std::pair{rawValue(TextSize::extraLarge), "xlarge"}})
            for (const char* language : {"en", "ko"})
                looks.append(Look{appearance, appearanceName, scale, sizeName, language});
    return looks;
}

void applyLook(shots::ShotContext& ctx, const Look& look)
{
    ctx.appearance = look.appearance;
    ctx.textScale = look.textScale;
    ctx.language = QString::fromLatin1(look.language);
    ctx.settings().setValue(QStringLiteral("appearance"), rawValue(look.appearance));
    ctx.settings().setValue(QStringLiteral("textScale"), look.textScale);
    applyAppearance(look.appearance);
    L10n::setPreferredLanguages({ctx.language});
    QLocale::setDefault(QLocale(ctx.language == QLatin1String("ko") ? QLocale::Korean : QLocale::English,
                                ctx.language == QLatin1String("ko") ? QLocale::SouthKorea
                                                                    : QLocale::UnitedStates));
}

// Lets layouts, queued refreshes and background reads finish.
void settle()
{
    QElapsedTimer elapsed;
    elapsed.start();
    QDeadlineTimer deadline(10000);
    while (elapsed.elapsed() < 120 || viewThreadPool().activeThreadCount() > 0) {
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    QCoreApplication::processEvents();
}

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform's notes about what it cannot do are no news here.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")) || message.startsWith(QLatin1String("QStandardPaths:")))
        return;
    g_defaultHandler(type, context, message);
}

bool matches(const QString& name, const QStringList& filters)
{
    if (filters.isEmpty())
        return true;
    return std::any_of(filters.cbegin(), filters.cend(), [&](const QString& f) { return name.contains(f); });
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The logos and the stand-ins of the build this program belongs to.
    if (qEnvironmentVariableIsEmpty("DAVLO_RESOURCE_DIR"))
        qputenv("DAVLO_RESOURCE_DIR", DAVLO_RESOURCE_DIR_DEFAULT);
    g_defaultHandler = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Davlo"));
    QApplication::setOrganizationName(QStringLiteral("Davlo"));
    installApplicationLook();

    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--list"))) {
        for (const shots::Shot& shot : std::as_const(shots::registry()))
            std::printf("%s\n", qPrintable(shot.name));
        return 0;
    }
    const QString folder = args.isEmpty() ? QStringLiteral("screenshots") : args.takeFirst();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    QList<shots::Shot> shots = shots::registry();
    std::sort(shots.begin(), shots.end(), [](const shots::Shot& a, const shots::Shot& b) { return a.name < b.name; });
    int written = 0;
    int failed = 0;
    for (const shots::Shot& shot : std::as_const(shots)) {
        if (!matches(shot.name, args))
            continue;
        shots::ShotContext ctx;
        for (const Look& look : allLooks()) {
            applyLook(ctx, look);
            std::unique_ptr<QWidget> widget(shot.make(ctx));
            const QString file = QStringLiteral("%1/%2-%3-%4-%5.png")
                                     .arg(folder, shot.name, QLatin1String(look.appearanceName),
                                          QLatin1String(look.sizeName), QLatin1String(look.language));
            if (!widget) {
                std::fprintf(stderr, "screenshots: %s made no view\n", qPrintable(file));
                ++failed;
                continue;
            }
            // What RootView gives the window's content.
            widget->setFont(scaledFont(TextStyle::body));
            widget->ensurePolished();
            QSize size = shot.size;
            if (size.width() > 0 && size.height() <= 0) {
                // A fixed width: the height the view wants at that width.
                widget->adjustSize();
                const int height = widget->hasHeightForWidth() ? widget->heightForWidth(size.width()) : -1;
                size.setHeight(height > 0 ? height : widget->sizeHint().height());
            } else if (size.isEmpty()) {
                size = widget->sizeHint().expandedTo(widget->minimumSizeHint()).expandedTo(QSize(16, 16));
            }
            widget->resize(size);
            widget->show();
            settle();
            if (!widget->grab().save(file)) {
                std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
                ++failed;
                continue;
            }
            ++written;
        }
    }
    std::printf("screenshots: %d pictures in %s\n", written, qPrintable(QDir(folder).absolutePath()));
    return failed == 0 ? 0 : 1;
}
