/*
 * Orders two names in one pass with an index into each; the indices drift apart when equal numbers
 * differ in length, as in "a007" and "a7". Digit runs are weighed whole, other characters pair by
 * pair, and the first difference decides.
 */
#include "bottles/TextCompare.h"

namespace davlo {

int localizedStandardCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    const qsizetype n = a.size(), m = b.size();
    while (i < n && j < m) {
        const bool da = a.at(i).isDigit(), db = b.at(j).isDigit();
        if (da && db) {
            qsizetype ei = i, ej = j;
            while (ei < n && a.at(ei).isDigit())
                ++ei;
            while (ej < m && b.at(ej).isDigit())
                ++ej;
            // Compare by value without converting: skip leading zeros, then length, then digits.
            qsizetype si = i, sj = j;
            // Stops at the last digit, so "000" keeps one zero and equals "0".
            while (si + 1 < ei && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b.at(sj) == QLatin1Char('0'))
                ++sj;
            // "file10" against "file9" leaves 2 digits against 1, giving 1; long runs cannot
            // overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                const int d = a.at(si + k).digitValue() - b.at(sj + k).digitValue();
                if (d != 0)
                    return d < 0 ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        // The same character compares equal in every locale; most names share long prefixes.
        if (a.at(i) == b.at(j)) {
            ++i;
            ++j;
            continue;
        }
        const QString ca = a.at(i).toCaseFolded(), cb = b.at(j).toCaseFolded();
        const int c = QString::localeAwareCompare(ca, cb);
        if (c != 0)
            return c < 0 ? -1 : 1;
        ++i;
        ++j;
    }
    // All compared parts tied, so the name with text left goes last: "a1b" follows "a01".
    if (i < n)
        return 1;
    if (j < m)
        return -1;
    return 0;
}

} // namespace davlo
