/*
 * Asks the update service for its release and keeps it as the offer when it is newer than the
 * running build. checkForUpdate() requests versionURL(); the reply passes through decodeRelease()
 * and handleUpdateResponse() to setAvailable(), which signals a change, and openDownload() later
 * hands the offer's address to the desktop. A reply that fails or does not decode ends early and
 * the offer stands, while a readable one that is not newer, or has a refused address, withdraws
 * it.
 */
#include "app/Updater.h"

#include "look/AppSettings.h"
#include "platform/StrictNumbers.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QUuid>
#include <cmath>

#ifndef DAVLO_BUNDLE_VERSION
// With this default currentBuild() is 0, so a release of build 1 or higher counts as newer.
#define DAVLO_BUNDLE_VERSION "0"
#endif

namespace davlo {
namespace {

// In milliseconds: 21600 s * 1000 = 21,600,000, which fits an int.
constexpr int kCheckInterval = 21600 * 1000;
constexpr int kRequestTimeout = 15000;

} // namespace

Updater::Updater(std::shared_ptr<UserDefaults> defaults, WebHosts hosts, QString bundleVersion, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_hosts(std::move(hosts)),
      m_bundleVersion(std::move(bundleVersion)), m_network(new QNetworkAccessManager(this))
{
}

Updater::~Updater() = default;

Updater& Updater::shared()
{
    // Kept until exit, like the checks themselves.
    static Updater* instance = [] {
        // Decided once, at the first call: the settings' own object is shared only if
        // AppSettings::setShared() ran before it.
        std::shared_ptr<UserDefaults> defaults =
            AppSettings::shared() ? AppSettings::shared()->defaultsPointer()
                                  : std::make_shared<UserDefaults>(UserDefaults::defaultFile());
        return new Updater(defaults, WebHosts::release(), bundleVersion());
    }();
    return *instance;
}

QString Updater::bundleVersion()
{
    return QStringLiteral(DAVLO_BUNDLE_VERSION);
}

void Updater::startUpdateChecks()
{
    checkForUpdate();
    // A repeated call replaces the timer, so two never run side by side; on the first call the
    // pointer is null and delete does nothing.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(kCheckInterval);
    connect(m_timer, &QTimer::timeout, this, [] { Updater::shared().checkForUpdate(); });
    m_timer->start();
}

void Updater::checkForUpdate()
{
    const QUrl url = versionURL();
    // The service address comes from the build; still, nothing but HTTPS leaves the machine.
    if (!m_hosts.allows(url))
        return;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(kRequestTimeout);
    // Redirects are followed, but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("User-Agent", "DAVLO/" + QByteArray::number(currentBuild()));
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deletion waits for the event loop, so the reply can still be read below and each early
        // return frees it too.
        reply->deleteLater();
        // A request that got no HTTP answer, such as one that timed out, has no status at all.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() != 200)
            return;
        // A transfer can still break off after a 200 has arrived.
        if (reply->error() != QNetworkReply::NoError)
            return;
        if (const std::optional<Release> release = decodeRelease(reply->readAll()))
            handleUpdateResponse(*release);
    });
}

std::optional<Updater::Release> Updater::decodeRelease(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue build = object.value(QLatin1String("build"));
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    if (!version.isString() || !build.isDouble() || !url.isString())
        return std::nullopt;
    // A JSON number with a fraction, or beyond what a double holds exactly, is no build number.
    const double number = build.toDouble();
    // 12.5 differs from its floor 12 and is refused; 12.0 passes. The bound also keeps the cast to
    // qint64 below in range.
    if (number != std::floor(number) || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    const QUrl link(url.toString(), QUrl::StrictMode);
    if (!link.isValid() || url.toString().isEmpty())
        return std::nullopt;
    // Missing or null notes are fine and leave release.notes unset; notes of another type, such as
    // a number, refuse the whole release.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString())
        return std::nullopt;
    Release release;
    release.version = version.toString();
    release.build = static_cast<qint64>(number);
    release.url = link;
    if (notes.isString())
        release.notes = notes.toString();
    return release;
}

void Updater::handleUpdateResponse(const Release& release)
{
    // With build 41 running, 42 is offered, while 41 or 40 clears the offer. The address is
    // checked here as well, so no offer appears that openDownload() would refuse.
    if (currentBuild() < release.build && isTrustedDownloadURL(release.url))
        setAvailable(release);
    else
        setAvailable(std::nullopt);
}

void Updater::setAvailable(const std::optional<Release>& release)
{
    // Each check may bring the same release again; listeners hear of it only when some field
    // differs, be it just the notes.
    if (m_available == release)
        return;
    // Stored before the signal, since listeners read available() when it arrives.
    m_available = release;
    emit availableChanged();
}

void Updater::openDownload()
{
    if (!m_available || !isTrustedDownloadURL(m_available->url))
        return;
    QDesktopServices::openUrl(m_available->url);
}

bool Updater::isTrustedDownloadURL(const QUrl& url) const
{
    // The port is -1 only when the address names none, so even an explicit :443 is refused. The
    // host must match whole, which leaves out subdomains, and the empty-host test keeps an unset
    // updateHost from matching.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
           url.host() == m_hosts.updateHost && url.userName().isEmpty() && url.port() == -1;
}

QString Updater::installID()
{
    // versionURL() calls this before checkForUpdate() tests the address, so an ID is made and
    // stored even if no request goes out.
    if (const std::optional<QString> stored = m_defaults->optionalString(QStringLiteral("installID")))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_defaults->setValue(QStringLiteral("installID"), id);
    m_defaults->sync();
    return id;
}

qint64 Updater::currentBuild() const
{
    return parseStrictInteger<qint64>(m_bundleVersion.toUtf8(), true).value_or(0);
}

QUrl Updater::versionURL()
{
    QUrl url = m_hosts.updateServer;
    url.setPath(QStringLiteral("/api/version"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), installID());
    query.addQueryItem(QStringLiteral("v"), QString::number(currentBuild()));
    url.setQuery(query);
    return url;
}

} // namespace davlo
