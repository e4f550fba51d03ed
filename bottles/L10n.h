#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace davlo {

class Paths;

// Text lookups for every text composed in code. The string tables (English and Korean) are
// compiled in; a missing key comes back as the key itself.
namespace L10n {

// The text of the key in the current interface language, or the key itself.
QString tr(const QString& key);
// tr(key) used as a printf-style format: %@, %d, %ld, %lld, %u, %f, %.Nf, %0Nd, %%, and
// positional forms like %1$@. Always "." as decimal point; a missing argument formats as empty.
QString format(const QString& key, const QVariantList& args);
// Fills a printf-style format directly (no lookup).
QString formatText(const QString& format, const QVariantList& args);
// "ko" when Korean is the preferred interface language, else "en".
QString uiLanguage();

// The user's language list, most preferred first (BCP 47 names). Set by tests; by default
// the system's UI languages.
void setPreferredLanguages(const QStringList& languages);

} // namespace L10n

// The complete environment of the setup script, the wrapper's launcher and wine: HOME, USER,
// PATH, TMPDIR, LANG, LC_ALL and VANTREL_UI_LANGUAGE, and the desktop session's DISPLAY,
// WAYLAND_DISPLAY, XAUTHORITY and XDG_RUNTIME_DIR where set; nothing else.
QMap<QString, QString> scriptEnvironment(const Paths& paths);

} // namespace davlo
