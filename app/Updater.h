#pragma once

#include "platform/UserDefaults.h"
#include "platform/WebHosts.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace davlo {

// Asks the product's update service, at start and every six hours, whether a newer build
// exists. Every failure is silent and leaves the current offer as it is. Main thread only.
class Updater : public QObject
{
    Q_OBJECT
public:
    struct Release
    {
        QString version;
        qint64 build = 0;
        QUrl url;
        std::optional<QString> notes;
        friend bool operator==(const Release&, const Release&) = default;
    };

    // defaults: where "installID" lives; bundleVersion: the running build's version text.
    Updater(std::shared_ptr<UserDefaults> defaults, WebHosts hosts, QString bundleVersion, QObject* parent = nullptr);
    ~Updater() override;

    // The application's instance, made on first use from the shared view settings.
    static Updater& shared();

    const std::optional<Release>& available() const { return m_available; }

    // Checks at once, then (re)starts the one six-hour timer.
    void startUpdateChecks();
    // One request; the reply is handled later on the main thread.
    void checkForUpdate();
    // Opens the offered release's page in the browser when its address is trusted.
    void openDownload();

    // https, exactly the update host, no user, no explicit port.
    bool isTrustedDownloadURL(const QUrl& url) const;
    // The stored install ID, or a new upper-case UUID stored first.
    QString installID();
    // The build number from the version text: a whole decimal number ("+"/"-" allowed), else 0.
    qint64 currentBuild() const;
    // https://<host>/api/version?id=<installID>&v=<currentBuild>
    QUrl versionURL();

    // Decodes the service's reply; none for anything but an object with the required keys.
    static std::optional<Release> decodeRelease(const QByteArray& body);

    bool timerActive() const { return m_timer && m_timer->isActive(); }
    int timerInterval() const { return m_timer ? m_timer->interval() : 0; }
    // The version text of this build (its build number), from the build settings.
    static QString bundleVersion();

signals:
    void availableChanged();

private:
    void handleUpdateResponse(const Release& release);
    void setAvailable(const std::optional<Release>& release);

    std::shared_ptr<UserDefaults> m_defaults;
    WebHosts m_hosts;
    QString m_bundleVersion;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_timer = nullptr;
    std::optional<Release> m_available;
};

} // namespace davlo
