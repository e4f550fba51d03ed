#include "platform/PropertyList.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <plist/plist.h>

namespace davlo::plist {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 kAppleEpochOffset = 978307200;
constexpr int kMaxDepth = 256;
// libplist writes XML dates with whole seconds and the year as it comes: other readers expect
// four digits, 1000-01-01T00:00:00Z to 9999-12-31T23:59:59Z.
constexpr double kFirstXmlDate = -30610224000.0 - kAppleEpochOffset;
constexpr double kLastXmlDate = 253402300799.0 - kAppleEpochOffset;

// Markers of binary objects (type in the high nibble, a short count in the low one).
constexpr uchar kIntegerMarker = 0x10;
constexpr uchar kInteger8Bytes = 0x13;
constexpr uchar kInteger16Bytes = 0x14;
constexpr uchar kDateMarker = 0x33;
constexpr uchar kAsciiTextMarker = 0x50;
constexpr uchar kUtf16TextMarker = 0x60;

struct PlistHolder
{
    plist_t node = nullptr;
    PlistHolder() = default;
    PlistHolder(const PlistHolder&) = delete;
    PlistHolder& operator=(const PlistHolder&) = delete;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

quint64 bigEndian(const uchar* p, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

QByteArray bigEndianBytes(quint64 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// ---- Single nodes in binary form ----
// libplist 2.2 hands out dates only as 32-bit seconds, tells an unsigned integer above the
// signed range from a negative one nowhere, and asserts when a key holds U+0000. The binary
// form of the node alone carries each of them whole, both ways.

QByteArray countedMarker(uchar type, quint64 count)
{
    if (count < 0x0F)
        return QByteArray(1, char(type | count));
    return QByteArray(1, char(type | 0x0F)) + char(kInteger8Bytes) + bigEndianBytes(count, 8);
}

plist_t nodeFromObject(const QByteArray& object)
{
    // "bplist00", the object, a one-entry offset table and the trailer.
    QByteArray list = QByteArrayLiteral("bplist00") + object;
    const quint64 table = quint64(list.size());
    list += char(8);
    list += QByteArray(6, '\0');
    list += char(1); // offset size
    list += char(1); // object reference size
    list += bigEndianBytes(1, 8) + bigEndianBytes(0, 8) + bigEndianBytes(table, 8);
    plist_t node = nullptr;
    plist_from_bin(list.constData(), uint32_t(list.size()), &node);
    return node;
}

// The one object of the node's binary form; for nodes that hold no others.
QByteArray objectOfNode(plist_t node)
{
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &out, &length);
    const QByteArray list(out, out ? qsizetype(length) : 0);
    std::free(out);
    if (list.size() < 8 + 32)
        return {};
    const auto* trailer = reinterpret_cast<const uchar*>(list.constData()) + list.size() - 32;
    const quint64 table = bigEndian(trailer + 24, 8);
    if (bigEndian(trailer + 8, 8) != 1 || table < 8 || table > quint64(list.size() - 32))
        return {};
    return list.mid(8, qsizetype(table - 8));
}

// The count of a text object and where its characters start; none when malformed.
std::optional<std::pair<quint64, qsizetype>> textCount(QByteArrayView object)
{
    const auto* b = reinterpret_cast<const uchar*>(object.data());
    if ((b[0] & 0x0F) != 0x0F)
        return std::pair<quint64, qsizetype>(b[0] & 0x0F, 1);
    if (object.size() < 2 || (b[1] & 0xF0) != kIntegerMarker)
        return std::nullopt;
    const int bytes = 1 << (b[1] & 0x0F);
    if (bytes > 8 || object.size() < 2 + bytes)
        return std::nullopt;
    return std::pair<quint64, qsizetype>(bigEndian(b + 2, bytes), 2 + bytes);
}

std::optional<QString> textOfObject(QByteArrayView object)
{
    if (object.isEmpty())
        return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(object.data());
    const uchar type = b[0] & 0xF0;
    const auto count = textCount(object);
    if (!count || (type != kAsciiTextMarker && type != kUtf16TextMarker))
        return std::nullopt;
    const auto [units, start] = *count;
    const quint64 room = quint64(object.size() - start);
    if (type == kAsciiTextMarker)
        return units > room
                   ? std::nullopt
                   : std::optional<QString>(QString::fromLatin1(object.data() + start, qsizetype(units)));
    if (units > room / 2)
        return std::nullopt;
    QString text(qsizetype(units), Qt::Uninitialized);
    for (qsizetype i = 0; i < qsizetype(units); ++i)
        text[i] = QChar(char16_t(b[start + 2 * i] << 8 | b[start + 2 * i + 1]));
    return text;
}

QByteArray utf16TextObject(const QString& text)
{
    QByteArray object = countedMarker(kUtf16TextMarker, quint64(text.size()));
    for (const QChar c : text)
        object += bigEndianBytes(c.unicode(), 2);
    return object;
}

std::optional<double> dateSeconds(plist_t node)
{
    const QByteArray object = objectOfNode(node);
    if (object.size() != 9 || uchar(object[0]) != kDateMarker)
        return std::nullopt;
    const quint64 bits = bigEndian(reinterpret_cast<const uchar*>(object.constData()) + 1, 8);
    double seconds = 0;
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

QByteArray dateObject(double seconds)
{
    quint64 bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    return char(kDateMarker) + bigEndianBytes(bits, 8);
}

// ---- The file as libplist reads it ----

struct BinaryTexts
{
    bool understood = false;
    // An ASCII text holds NUL, where libplist cuts it, or a byte beyond ASCII, which it takes
    // for UTF-8 and writes back as something else.
    bool asciiOdd = false;
    bool utf16Nul = false;
};

// What the texts of a binary list hold, from the list's own offset table (keys included).
BinaryTexts scanBinaryTexts(QByteArrayView bytes)
{
    BinaryTexts result;
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    const quint64 size = quint64(bytes.size());
    if (size < 8 + 32)
        return result;
    const uchar* trailer = b + size - 32;
    const int offsetSize = trailer[6];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > size - 32 || count > (size - 32 - table) / offsetSize)
        return result;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = bigEndian(b + table + i * offsetSize, offsetSize);
        if (at >= size)
            return result;
        const uchar type = b[at] & 0xF0;
        if (type != kAsciiTextMarker && type != kUtf16TextMarker)
            continue;
        const auto counted = textCount(bytes.sliced(qsizetype(at)));
        if (!counted)
            return result;
        const auto [units, offset] = *counted;
        const quint64 start = at + quint64(offset);
        const quint64 unitSize = type == kUtf16TextMarker ? 2 : 1;
        if (units > (size - start) / unitSize)
            return result;
        if (type == kAsciiTextMarker) {
            result.asciiOdd = result.asciiOdd || std::any_of(b + start, b + start + units,
                                                             [](uchar c) { return c == 0 || c >= 0x80; });
        } else {
            for (quint64 u = 0; u < units && !result.utf16Nul; ++u)
                result.utf16Nul = b[start + 2 * u] == 0 && b[start + 2 * u + 1] == 0;
        }
    }
    result.understood = true;
    return result;
}

struct Reading
{
    // Keys go through their binary form: libplist asserts on a key that holds U+0000.
    bool keysMayHoldNul = false;
    // Cleared on a text or date that libplist cannot write into XML as it is.
    bool xmlCanHold = true;
    // Cleared on a text or key that libplist would not read back as it is once written: one
    // that is no UTF-8, or one with U+0000 and otherwise only ASCII (written as an ASCII object,
    // which libplist cuts at the NUL when it reads it).
    bool readsBack = true;
};

bool isAsciiWithNul(QStringView text)
{
    return text.contains(QChar(0)) &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QString fromUtf8(QByteArrayView utf8, Reading& reading)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(utf8);
    if (decoder.hasError() || isAsciiWithNul(text))
        reading.readsBack = false;
    return text;
}

struct Tree
{
    PlistHolder root;
    Reading reading;
    // libplist holds every value as the file has it.
    bool exact = false;
};

void parseTree(const QByteArray& bytes, Tree& tree)
{
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return;
    const auto length = static_cast<uint32_t>(bytes.size());
    if (bytes.startsWith("bplist00")) {
        const BinaryTexts texts = scanBinaryTexts(bytes);
        tree.reading.keysMayHoldNul = !texts.understood || texts.utf16Nul;
        tree.exact = texts.understood && !texts.asciiOdd;
        plist_from_bin(bytes.constData(), length, &tree.root.node);
    } else {
        // XML has no way to write U+0000; libplist garbles what follows a raw one.
        tree.exact = !bytes.contains('\0');
        tree.reading.keysMayHoldNul = !tree.exact;
        plist_from_xml(bytes.constData(), length, &tree.root.node);
    }
}

bool xmlCanHoldText(QStringView text)
{
    // libplist writes control characters as they are: XML forbids them, and a reader turns a
    // carriage return into a line feed.
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n');
    });
}

bool xmlCanHoldDate(double seconds)
{
    return std::isfinite(seconds) && seconds == std::floor(seconds) && seconds >= kFirstXmlDate &&
           seconds <= kLastXmlDate;
}

std::optional<QString> keyOf(plist_t value, Reading& reading)
{
    plist_t key = plist_dict_item_get_key(value);
    if (!key)
        return std::nullopt;
    std::optional<QString> text;
    if (reading.keysMayHoldNul) {
        text = textOfObject(objectOfNode(key));
    } else {
        char* utf8 = nullptr;
        plist_get_key_val(key, &utf8);
        if (utf8)
            text = fromUtf8(utf8, reading);
        std::free(utf8);
    }
    if (text && !xmlCanHoldText(*text))
        reading.xmlCanHold = false;
    if (text && isAsciiWithNul(*text))
        reading.readsBack = false;
    return text;
}

QVariant dateValue(plist_t node, Reading& reading)
{
    const std::optional<double> seconds = dateSeconds(node);
    if (!seconds || !xmlCanHoldDate(*seconds))
        reading.xmlCanHold = false;
    // Past about 3 million years a date is no use to anyone; keep the millisecond arithmetic safe.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e14)
        return QVariant(QDateTime());
    const qint64 ms = std::llround(*seconds * 1000.0) + kAppleEpochOffset * 1000;
    return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

std::optional<QVariant> toVariant(plist_t node, int depth, Reading& reading)
{
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        if (v > uint64_t(std::numeric_limits<qlonglong>::max())) {
            const QByteArray object = objectOfNode(node);
            if (!object.isEmpty() && uchar(object[0]) == kInteger16Bytes)
                return QVariant(qulonglong(v));
        }
        return QVariant(static_cast<qlonglong>(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* utf8 = plist_get_string_ptr(node, &length);
        if (!utf8 || length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        const QString text = fromUtf8(QByteArrayView(utf8, qsizetype(length)), reading);
        if (!xmlCanHoldText(text))
            reading.xmlCanHold = false;
        return QVariant(text);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        if (length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        return QVariant(QByteArray(data, data ? qsizetype(length) : 0));
    }
    case PLIST_DATE:
        return dateValue(node, reading);
    case PLIST_ARRAY: {
        QVariantList list;
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            if (!item)
                break;
            auto value = toVariant(item, depth + 1, reading);
            if (!value) {
                std::free(it);
                return std::nullopt;
            }
            list.append(*value);
        }
        std::free(it);
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            plist_t item = nullptr;
            plist_dict_next_item(node, it, nullptr, &item);
            if (!item)
                break;
            const std::optional<QString> key = keyOf(item, reading);
            auto value = key ? toVariant(item, depth + 1, reading) : std::nullopt;
            if (!value) {
                std::free(it);
                return std::nullopt;
            }
            map.insert(*key, *value);
        }
        std::free(it);
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// The top-level keys in file order, repeated ones as often as they occur.
QStringList keysOf(plist_t dictionary, Reading& reading)
{
    QStringList keys;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dictionary, &it);
    for (;;) {
        plist_t item = nullptr;
        plist_dict_next_item(dictionary, it, nullptr, &item);
        if (!item)
            break;
        keys.append(keyOf(item, reading).value_or(QString()));
    }
    std::free(it);
    return keys;
}

plist_t fromVariant(const QVariant& v, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        // Written in 16 bytes, as property lists keep unsigned values beyond the signed range.
        if (u > qulonglong(std::numeric_limits<qlonglong>::max()))
            return nodeFromObject(char(kInteger16Bytes) + QByteArray(8, '\0') + bigEndianBytes(u, 8));
        return plist_new_uint(u);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QString: {
        const QString text = v.toString();
        // plist_new_string takes a C string, which would end at the NUL.
        if (text.contains(QChar(0)))
            return nodeFromObject(utf16TextObject(text));
        return plist_new_string(text.toUtf8().constData());
    }
    case QMetaType::QByteArray: {
        const QByteArray d = v.toByteArray();
        return plist_new_data(d.constData(), static_cast<uint64_t>(d.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = v.toDateTime();
        if (!date.isValid())
            return nullptr;
        return nodeFromObject(
            dateObject(double(date.toMSecsSinceEpoch() - kAppleEpochOffset * 1000) / 1000.0));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t child = fromVariant(item, depth + 1);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = it.key().contains(QChar(0)) ? nullptr : fromVariant(it.value(), depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

QByteArray serialise(plist_t node, bool xml)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    if (xml)
        plist_to_xml(node, &bytes, &length);
    else
        plist_to_bin(node, &bytes, &length);
    QByteArray out(bytes, bytes ? qsizetype(length) : 0);
    std::free(bytes);
    return out;
}

QByteArray serialise(const QVariant& value, bool xml)
{
    PlistHolder root;
    root.node = fromVariant(value, 0);
    return root.node ? serialise(root.node, xml) : QByteArray();
}

} // namespace

std::optional<QVariant> parse(const QByteArray& bytes)
{
    Tree tree;
    parseTree(bytes, tree);
    if (!tree.root.node)
        return std::nullopt;
    return toVariant(tree.root.node, 0, tree.reading);
}

std::optional<QVariantMap> readDictionary(const QString& path, qint64 maxBytes)
{
    const std::optional<QByteArray> bytes = readWholeRegularFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    const auto value = parse(*bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

QByteArray toXml(const QVariant& value)
{
    return serialise(value, true);
}

QByteArray toBinary(const QVariant& value)
{
    return serialise(value, false);
}

std::optional<QByteArray> updateDictionary(const QByteArray& bytes, const QVariantMap& values,
                                           const QStringList& removed, UpdateFailure* failure)
{
    const auto fail = [failure](UpdateFailure why) {
        if (failure)
            *failure = why;
        return std::optional<QByteArray>();
    };
    Tree tree;
    parseTree(bytes, tree);
    plist_t root = tree.root.node;
    if (!root || plist_get_node_type(root) != PLIST_DICT || !toVariant(root, 0, tree.reading))
        return fail(UpdateFailure::notDictionary);
    if (!tree.exact || !tree.reading.readsBack)
        return fail(UpdateFailure::notKeptExactly);

    // libplist finds a key by its text up to the first NUL: "A" would hit a key "A<NUL>B"
    // that comes first.
    const QStringList keys = keysOf(root, tree.reading);
    const QChar nul(0);
    for (const QString& target : removed + values.keys()) {
        if (target.contains(nul))
            return fail(UpdateFailure::badValue);
        for (const QString& key : keys)
            if (key.contains(nul) && key.section(nul, 0, 0) == target)
                return fail(UpdateFailure::notKeptExactly);
    }

    const auto removeEvery = [root](const QByteArray& key) {
        while (plist_dict_get_item(root, key.constData()))
            plist_dict_remove_item(root, key.constData());
    };
    for (const QString& key : removed)
        removeEvery(key.toUtf8());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        plist_t node = fromVariant(it.value(), 1);
        if (!node)
            return fail(UpdateFailure::badValue);
        const QByteArray key = it.key().toUtf8();
        // A key written twice would keep its old value in the later entry.
        if (keys.count(it.key()) > 1)
            removeEvery(key);
        plist_dict_set_item(root, key.constData(), node);
    }

    Reading result{tree.reading.keysMayHoldNul, true, true};
    if (!toVariant(root, 0, result) || !result.readsBack)
        return fail(UpdateFailure::badValue);
    const QByteArray out = serialise(root, result.xmlCanHold);
    if (out.isEmpty())
        return fail(UpdateFailure::badValue);
    return out;
}

} // namespace davlo::plist
