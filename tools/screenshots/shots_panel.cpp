// Shots of the bottle side panel: the simple mode with its switches off and on (with recent
// benchmark runs), the advanced mode as it opens, every section open, and the Steam bottle.

#include "bottle-pages/BottleSidePanel.h"
#include "bottle-pages/PanelWidgets.h"
#include "bottles/BottleStore.h"
#include "tests/support/TempHome.h"
#include "tools/screenshots/Shots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <utime.h>

using namespace davlo;
using davlo::shots::ShotContext;

namespace {

constexpr int kWidth = 290;

Bottle bottleNamed(BottleStore& store, const QString& name)
{
    for (const Bottle& bottle : store.bottles())
        if (bottle.name() == name)
            return bottle;
    return Bottle(store.defaultBottlesFolder() + QLatin1Char('/') + name + QStringLiteral(".app"));
}

// The panel at the page's slot width, as tall as its content so nothing scrolls away.
class PanelShot : public QWidget
{
public:
    PanelShot(ShotContext& ctx, const Bottle& bottle, bool advanced)
    {
        ctx.settings().setValue(QStringLiteral("showAdvancedOptions"), advanced);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new BottleSidePanel(ctx.store(), bottle, ctx.services(), {}, this);
        // The whole column is shown: no scroll bar takes width from it.
        panel->scrollArea()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(panel);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return m_height; }
    QSize sizeHint() const override { return {kWidth, m_height}; }

    // Lays the panel out in a tall window and keeps the height its content takes there.
    void measure(ShotContext& ctx)
    {
        resize(kWidth, 8000);
        show();
        QElapsedTimer settle;
        settle.start();
        ctx.waitFor([&] { return settle.elapsed() > 300; });
        int bottom = 0;
        for (QWidget* child :
             panel->scrollArea()->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                bottom = qMax(bottom, child->geometry().bottom() + 1);
        m_height = bottom + panel->scrollArea()->widget()->layout()->contentsMargins().bottom();
        hide();
    }

    // Opens every section and waits until they have ended their opening.
    void openEverySection(ShotContext& ctx)
    {
        for (PanelSection* section : panel->findChildren<PanelSection*>())
            if (!section->isExpanded())
                section->toggle();
        ctx.waitFor([this] {
            for (PanelSection* section : panel->findChildren<PanelSection*>())
                if (section->chevronAngle() != 90.0 ||
                    section->content()->parentWidget()->maximumHeight() != QWIDGETSIZE_MAX)
                    return false;
            return true;
        });
    }

    BottleSidePanel* panel = nullptr;

private:
    int m_height = 900;
};

// Settles the counts and reads the panel starts when shown, so the shot shows their results,
// then measures it.
QWidget* settled(ShotContext& ctx, PanelShot* shot, bool openEverySection = false)
{
    shot->resize(kWidth, 900);
    shot->show();
    ctx.waitFor([shot] { return shot->panel->sizeText() != QStringLiteral("Calculating…"); });
    if (openEverySection)
        shot->openEverySection(ctx);
    shot->measure(ctx);
    return shot;
}

void benchRuns(const Bottle& bottle)
{
    const QString folder = bottle.benchFolderURL();
    const qint64 start = 1735725600;
    for (int i = 0; i < 3; ++i) {
        QByteArray text = i == 1 ? "# davlo-bench v1 in=1920x1080 out=1920x1080 upscale=0 d3dmetal=3.0\n"
                                 : "# davlo-bench v1 in=1280x720 out=1920x1080 upscale=1 d3dmetal=4.0b3\n";
        text += "5000.000\n";
        for (int frame = 0; frame < 2400 + 900 * i; ++frame)
            text += frame % 97 == 0 ? "33.400\n" : (i == 1 ? "21.700\n" : "15.900\n");
        const QString file = folder + QStringLiteral("/run-%1.txt").arg(i);
        test::TempHome::writeFile(file, text);
        const struct utimbuf times = {time_t(start + 5400 * i), time_t(start + 5400 * i)};
        ::utime(QFile::encodeName(file).constData(), &times);
    }
}

// "Arcade" with Boost, recording, the frame-rate HUD, the Mac keyboard and Retina values,
// Steam's self-update block and three recorded runs.
Bottle tunedBottle(ShotContext& ctx)
{
    // A name without a space: Boost cannot go into a bottle whose path has one.
    ctx.setBottles({QStringLiteral("Steam"), QStringLiteral("Arcade")});
    BottleStore& store = ctx.store();
    const Bottle bottle = bottleNamed(store, QStringLiteral("Arcade"));
    if (!store.plistFlag(bottle, QStringLiteral("DavloBenchmark"))) {
        QDir().mkpath(bottle.steamURL());
        test::TempHome::writeFile(bottle.prefixURL() + QStringLiteral("/user.reg"),
                                  "WINE REGISTRY Version 2\n\n[Software\\\\Wine\\\\Mac Driver] 1735725600\n"
                                  "\"LeftCommandIsCtrl\"=\"y\"\n\"RetinaMode\"=\"y\"\n");
        store.optimize(bottle);
        store.setUpscale(bottle, true, false);
        store.setBenchmarkRecording(bottle, true);
        store.setHUD(bottle, QStringLiteral("fps"));
        store.setSteamAutoUpdateBlocked(bottle, true);
        store.writePlist(bottle, {{QStringLiteral("WINEMSYNC"), qlonglong(1)},
                                  {QStringLiteral("FennowAutoGraphics"), qlonglong(1)}});
        store.setCustomEnvironment(bottle, QStringLiteral("D3DM_ENABLE_METALFX"), QStringLiteral("1"));
        benchRuns(bottle);
        ctx.waitFor([&] { return !store.activity(); });
        store.setAlertMessage(std::nullopt);
    }
    return bottle;
}

const shots::Registrar simpleOff{"panel-simple",
                                 [](ShotContext& ctx) -> QWidget* {
                                     const Bottle bottle =
                                         bottleNamed(ctx.store(), QStringLiteral("Office Apps"));
                                     return settled(ctx, new PanelShot(ctx, bottle, false));
                                 },
                                 QSize(kWidth, 0)};

const shots::Registrar simpleOn{
    "panel-simple-switches-on",
    [](ShotContext& ctx) -> QWidget* { return settled(ctx, new PanelShot(ctx, tunedBottle(ctx), false)); },
    QSize(kWidth, 0)};

const shots::Registrar advanced{"panel-advanced",
                                [](ShotContext& ctx) -> QWidget* {
                                    const Bottle bottle =
                                        bottleNamed(ctx.store(), QStringLiteral("Office Apps"));
                                    return settled(ctx, new PanelShot(ctx, bottle, true));
                                },
                                QSize(kWidth, 0)};

const shots::Registrar advancedOpen{"panel-advanced-every-section",
                                    [](ShotContext& ctx) -> QWidget* {
                                        return settled(ctx, new PanelShot(ctx, tunedBottle(ctx), true), true);
                                    },
                                    QSize(kWidth, 0)};

const shots::Registrar steam{
    "panel-steam-every-section",
    [](ShotContext& ctx) -> QWidget* {
        return settled(ctx, new PanelShot(ctx, bottleNamed(ctx.store(), QStringLiteral("Steam")), true),
                       true);
    },
    QSize(kWidth, 0)};

} // namespace
