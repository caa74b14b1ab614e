/*
 * Reads INI-style settings from a file enciphered with a byte-by-byte cipher, and offers that
 * cipher for buffers, byte arrays and whole files. TPc1State holds all cipher state for one call.
 * Each byte's mask comes from five Step rounds over the current 10 key bytes, and the key then
 * absorbs the plain byte. Because both directions change the key the same way, deciphering
 * retraces enciphering. TCryptedIniFileW deciphers the whole file once in its constructor, drops a
 * leading UTF-8 mark and parses sections into parallel name and value lists; later reads only
 * search those lists.
 */
#include "foundation/uCryptedIniFile.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uCvnException.h"

#include <array>
#include <utility>

namespace cvn {

namespace {

// Step does its arithmetic modulo this value. MulMod multiplies in 32 bits first, so two 16-bit
// factors cannot overflow before the reduction.
constexpr std::uint32_t kModulus = 0xFFFF;
constexpr std::uint16_t kMulA = 0x4E35;
constexpr std::uint16_t kMulB = 0x015A;

/// The whole cipher state of one call. It lives on the caller's stack and is wiped at the end,
/// so no key material outlives a call and concurrent calls cannot mix their registers.
class TPc1State
{
public:
    // CipherKeyBytes always returns exactly 10 bytes, so this copy never reads past the padded
    // key.
    explicit TPc1State(const QByteArray& key)
    {
        const QByteArray bytes = CipherKeyBytes(key);
        for (std::size_t j = 0; j < m_key.size(); ++j)
            m_key[j] = std::uint8_t(bytes[qsizetype(j)]);
    }
    ~TPc1State()
    {
        // Volatile stores, so the wipe is not optimised away.
        volatile std::uint8_t* k = m_key.data();
        for (std::size_t j = 0; j < m_key.size(); ++j)
            k[j] = 0;
        volatile std::uint16_t* w = m_w.data();
        for (std::size_t j = 0; j < m_w.size(); ++j)
            w[j] = 0;
        volatile std::uint16_t* regs[] = {&m_ax, &m_bx, &m_cx, &m_dx, &m_si, &m_x1a2};
        for (auto* r : regs)
            *r = 0;
        m_i = 0;
    }
    TPc1State(const TPc1State&) = delete;
    TPc1State& operator=(const TPc1State&) = delete;

    // The mask comes from the key as it stood before this byte. The recovered plain byte is then
    // folded into all 10 key bytes, just as Encipher does, so both sides stay in step. One wrong
    // input byte therefore garbles every byte after it.
    std::uint8_t Decipher(std::uint8_t c)
    {
        const std::uint8_t plain = std::uint8_t(c ^ Mask());
        for (std::uint8_t& k : m_key)
            k ^= plain;
        return plain;
    }

    std::uint8_t Encipher(std::uint8_t plain)
    {
        const std::uint8_t mask = Mask();
        for (std::uint8_t& k : m_key)
            k ^= plain;
        return std::uint8_t(plain ^ mask);
    }

private:
    static std::uint16_t MulMod(std::uint32_t a, std::uint32_t b) { return std::uint16_t((a * b) % kModulus); }
    static std::uint16_t AddMod(std::uint32_t a, std::uint32_t b) { return std::uint16_t((a + b) % kModulus); }

    // One round over m_w[m_i]. It writes back a new m_w[m_i] and m_x1a2, which carry into the next
    // round and the next byte, then advances m_i. The two zero tests skip a multiplication by a
    // zero factor; sums and the +1 wrap in 16 bits.
    std::uint16_t Step()
    {
        m_dx = std::uint16_t(m_x1a2 + m_i);
        m_ax = m_w[m_i];
        m_cx = kMulB;
        m_bx = kMulA;
        std::swap(m_ax, m_si);
        std::swap(m_ax, m_dx);
        if (m_ax != 0)
            m_ax = MulMod(m_ax, m_bx);
        std::swap(m_ax, m_cx);
        if (m_ax != 0) {
            m_ax = MulMod(m_ax, m_si);
            m_cx = AddMod(m_ax, m_cx);
        }
        std::swap(m_ax, m_si);
        m_ax = MulMod(m_ax, m_bx);
        m_dx = AddMod(m_cx, m_dx);
        m_ax = std::uint16_t(m_ax + 1);
        m_x1a2 = m_dx;
        m_w[m_i] = m_ax;
        const std::uint16_t result = std::uint16_t(m_ax ^ m_dx);
        ++m_i;
        return result;
    }

    /// The keystream word folded into one byte.
    std::uint8_t Mask()
    {
        // m_w[0] is built from key bytes 0 and 1. Each later word XORs the next key pair into the
        // word the previous Step just rewrote, so the five rounds chain together and use all 10
        // key bytes.
        m_w[0] = std::uint16_t(m_key[0] * 256 + m_key[1]);
        std::uint16_t word = Step();
        for (std::size_t j = 1; j <= 4; ++j) {
            m_w[j] = std::uint16_t(m_w[j - 1] ^ (m_key[2 * j] * 256 + m_key[2 * j + 1]));
            word ^= Step();
        }
        // m_i restarts at 0 for the next byte. m_x1a2 is not reset, and it links consecutive
        // bytes.
        m_i = 0;
        // Example: a word of 0x1234 gives the mask 0x12 XOR 0x34 = 0x26.
        return std::uint8_t((word >> 8) ^ (word & 0xFF));
    }

    std::array<std::uint8_t, 10> m_key{};
    std::array<std::uint16_t, 5> m_w{};
    std::uint16_t m_ax = 0, m_bx = 0, m_cx = 0, m_dx = 0, m_si = 0, m_x1a2 = 0;
    std::uint16_t m_i = 0;
};

template <typename Fn> void TransformFile(const QString& sourceFile, const QString& targetFile, Fn&& transform)
{
    QByteArray source;
    if (!FileExistsW(sourceFile) || !LoadAnsiFileW(sourceFile, source))
        throw ECvnException(QStringLiteral("Cannot read \"%1\"").arg(sourceFile));
    const QByteArray target = transform(source);
    if (!SaveAnsiStringToFileW(target, targetFile))
        throw ECvnException(QStringLiteral("Cannot write \"%1\"").arg(targetFile));
}

} // namespace

// Example: key "abc" gains six "&" and a zero byte. A 9-byte key gains only the zero byte. A
// 12-byte key keeps its first 10 bytes and loses the zero byte.
QByteArray CipherKeyBytes(const QByteArray& key)
{
    QByteArray padded = key;
    while (padded.size() < 9)
        padded += '&';
    padded += '\0';
    return padded.left(10);
}

// Each call starts a fresh state, so a stream must be deciphered in one call from its first byte;
// splitting it restarts the key. Each byte is read before its own slot is written, so target may
// equal source.
void DecipherBuffer(const QByteArray& key, const std::uint8_t* source, std::uint8_t* target, std::size_t count)
{
    TPc1State state(key);
    for (std::size_t n = 0; n < count; ++n)
        target[n] = state.Decipher(source[n]);
}

void EncipherBuffer(const QByteArray& key, const std::uint8_t* source, std::uint8_t* target, std::size_t count)
{
    TPc1State state(key);
    for (std::size_t n = 0; n < count; ++n)
        target[n] = state.Encipher(source[n]);
}

QByteArray DecipherBytes(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    DecipherBuffer(key, reinterpret_cast<const std::uint8_t*>(data.constData()),
                   reinterpret_cast<std::uint8_t*>(out.data()), std::size_t(data.size()));
    return out;
}

QByteArray EncipherBytes(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(data.size(), Qt::Uninitialized);
    EncipherBuffer(key, reinterpret_cast<const std::uint8_t*>(data.constData()),
                   reinterpret_cast<std::uint8_t*>(out.data()), std::size_t(data.size()));
    return out;
}

bool DecipherFileToFile(const QByteArray& key, const QString& sourceFileName, const QString& targetFileName)
{
    if (sourceFileName.isEmpty() || targetFileName.isEmpty())
        return false;
    QByteArray data;
    // The read is capped at kMaxTextFileBytes. The result is written as raw bytes, with any
    // byte-order mark kept.
    if (!LoadBoundedFileW(sourceFileName, kMaxTextFileBytes, data))
        return false;
    const QByteArray plain = DecipherBytes(key, data);
    return SaveAnsiStringToFileW(plain, targetFileName);
}

bool ReadDecipheredText(const QByteArray& key, const QString& fileName, QString& text)
{
    text.clear();
    if (fileName.isEmpty() || !FileExistsW(fileName))
        return false;
    QByteArray data;
    if (!LoadAnsiFileW(fileName, data) || data.isEmpty())
        return false;
    QByteArray plain = DecipherBytes(key, data);
    // The mark is enciphered along with the text, so it can only be removed after deciphering.
    if (plain.startsWith("\xEF\xBB\xBF"))
        plain.remove(0, 3);
    text = UTF8ToWide(plain);
    return true;
}

// --- TCryptedIniFileW ---------------------------------------------------------------------------

TCryptedIniFileW::TCryptedIniFileW(const QString& fileName, const QByteArray& key)
{
    // With no file, m_fileName stays empty and no sections exist. If the file exists but cannot be
    // read, the name is kept and the sections stay empty, so every read finds nothing.
    if (fileName.isEmpty() || !FileExistsW(fileName))
        return;
    m_fileName = fileName;
    QString text;
    if (!ReadDecipheredText(key, fileName, text))
        return;
    Parse(text);
}

TCryptedIniFileW::~TCryptedIniFileW() = default;

namespace {

bool IsBlank(const QString& line)
{
    for (QChar c : line) {
        if (c.unicode() > 0x20)
            return false;
    }
    return true;
}

} // namespace

void TCryptedIniFileW::Parse(const QString& text)
{
    TIniFileSectionW* current = nullptr;
    const qsizetype n = text.size();
    qsizetype start = 0;
    // The <= test makes text after the last break form a final line. For "a\r\nb" (n = 4) the
    // lines are "a" and "b". A trailing break yields an empty line, which is skipped as blank.
    while (start <= n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QString line = text.mid(start, end - start);
        // CR LF is one line break; a lone CR or LF is one too.
        if (end < n && text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
            start = end + 2;
        else
            start = end + 1;

        // A line is blank when every character is a space or control character (code 0x20 or
        // lower).
        if (IsBlank(line))
            continue;
        const qsizetype open = line.indexOf(QLatin1Char('['));
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        // Any line with "[" before "]" is a header, and only those two characters are removed. So
        // "[Main]" gives "Main", but " [Main] x" gives " Main x".
        if (open >= 0 && close >= 0 && open < close) {
            QString name = line;
            name.remove(close, 1);
            name.remove(open, 1);
            m_sectionNames.append(name);
            m_sections.emplace_back();
            current = &m_sections.back();
            continue;
        }
        // Lines before the first header are dropped. Lines holding ";" get no special treatment.
        if (!current)
            continue;
        // The split is at the first "=", and spaces are kept. For example, "a = b=c" gives name "a
        // " and value " b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            current->Names.append(line.left(eq));
            current->Values.append(line.mid(eq + 1));
        } else {
            // An empty value keeps names and values index for index; without it every later
            // value of the section would answer for the wrong name.
            current->Names.append(line);
            current->Values.append(QString());
        }
    }
}

// Sections are searched in file order and the first match by EqualTextW wins, so a repeated
// section name hides the later one. An empty name never matches.
const TIniFileSectionW* TCryptedIniFileW::FindSection(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    for (qsizetype i = 0; i < m_sectionNames.size(); ++i) {
        if (EqualTextW(m_sectionNames[i], name))
            return &m_sections[std::size_t(i)];
    }
    return nullptr;
}

// Both lists are cleared before the lookup, so a missing section leaves them empty. Either pointer
// may be null.
bool TCryptedIniFileW::ReadSectionValues(const QString& section, QStringList* names, QStringList* values) const
{
    if (names)
        names->clear();
    if (values)
        values->clear();
    const TIniFileSectionW* s = FindSection(section);
    if (!s)
        return false;
    if (names)
        *names = s->Names;
    if (values)
        *values = s->Values;
    return true;
}

// Unlike ReadSectionValues, this appends to the list without clearing it first.
bool TCryptedIniFileW::ReadSection(const QString& section, QStringList* list) const
{
    if (!list)
        return false;
    const TIniFileSectionW* s = FindSection(section);
    if (!s)
        return false;
    list->append(s->Names);
    return true;
}

// Names and values are added index for index; this relies on Parse keeping both lists the same
// length.
bool TCryptedIniFileW::ReadSectionValues(const QString& section, TWStrList* names, TWStrList* values) const
{
    if (names)
        names->Clear();
    if (values)
        values->Clear();
    const TIniFileSectionW* s = FindSection(section);
    if (!s)
        return false;
    for (qsizetype i = 0; i < s->Names.size(); ++i) {
        if (names)
            names->Add(s->Names[i]);
        if (values)
            values->Add(s->Values[i]);
    }
    return true;
}

bool TCryptedIniFileW::ReadSection(const QString& section, TWStrList* list) const
{
    if (!list)
        return false;
    const TIniFileSectionW* s = FindSection(section);
    if (!s)
        return false;
    for (const QString& name : s->Names)
        list->Add(name);
    return true;
}

// The value is cleared first, so an empty key, a missing section or a missing key all give an
// empty text. When a key repeats, the first one wins.
void TCryptedIniFileW::ReadString(QString& value, const QString& section, const QString& key) const
{
    value.clear();
    if (key.isEmpty())
        return;
    const TIniFileSectionW* s = FindSection(section);
    if (!s)
        return;
    for (qsizetype i = 0; i < s->Names.size(); ++i) {
        if (EqualTextW(s->Names[i], key)) {
            if (i < s->Values.size())
                value = s->Values[i];
            return;
        }
    }
}

QString TCryptedIniFileW::ReadString(const QString& section, const QString& key) const
{
    QString value;
    ReadString(value, section, key);
    return value;
}

// Every header name in file order, repeated names included.
QStringList TCryptedIniFileW::SectionNames() const
{
    return m_sectionNames;
}

} // namespace cvn
