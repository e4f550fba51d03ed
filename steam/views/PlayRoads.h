#pragma once

#include "bottles/Graphics.h"
#include "steam/SteamGame.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>
#include <utility>

namespace davlo {

class BottleStore;
class InstallerModel;
class PlayFlow;

// The play roads of one window, kept with its models and apart from its pages: the games page
// comes and goes with the selection and with a text-size change while a road may still wait
// for an optimisation. A second press of a game whose road runs joins that road, and a question
// that found no page to ask it waits for the next games page. Main thread only.
class PlayRoads : public QObject
{
    Q_OBJECT
public:
    // Where a game's road stands between its press and its start.
    enum class Stage { deciding, asking, applying };

    // A profile question no page has put yet.
    struct Question
    {
        SteamGame game;
        GameAPI api = GameAPI::unknown;
    };

    PlayRoads(InstallerModel& model, BottleStore& store);

    // The window's models; null once they are gone (the window closed while a road ran).
    InstallerModel* model() const;
    BottleStore* store() const;

    // The games page that asks and shows "Starting…" (the newest one made); null without one.
    void setPage(PlayFlow* page);
    PlayFlow* page() const;

    // Marks the game's road as begun; false when one already runs (the press joins it).
    bool begin(const QString& id);
    // Moves a road to a stage (begins it when it was not running).
    void setStage(const QString& id, Stage stage);
    // The road ended: started, cancelled or given up. Drops its waiting question.
    void end(const QString& id);
    bool isRunning(const QString& id) const { return m_roads.contains(id); }
    // Games whose road runs and does not wait for the user's answer.
    QSet<QString> busyIDs() const;

    // Keeps a question for the next page; one replaced by another game's ends that game's road.
    void keepQuestion(const Question& question);
    std::optional<Question> takeQuestion();

    // The quit-Steam question open on a page that went away (a text-size change): the next games
    // page asks it again.
    void keepQuitQuestion()
    {
        m_quitQuestion = true;
        emit quitQuestionKept();
    }
    bool takeQuitQuestion() { return std::exchange(m_quitQuestion, false); }

    // What Game Mode said about the running game session (its thermal warning, or that it left
    // the other apps alone); empty once Steam stopped or a new session began.
    const QString& gameModeNotice() const { return m_gameModeNotice; }
    void setGameModeNotice(const QString& notice);

signals:
    // A road began, changed its stage or ended.
    void roadsChanged();
    void gameModeNoticeChanged();
    void quitQuestionKept();

private:
    QPointer<InstallerModel> m_model;
    QPointer<BottleStore> m_store;
    QPointer<PlayFlow> m_page;
    QHash<QString, Stage> m_roads;
    std::optional<Question> m_question;
    bool m_quitQuestion = false;
    QString m_gameModeNotice;
};

} // namespace davlo
