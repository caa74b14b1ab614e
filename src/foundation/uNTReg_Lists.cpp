// The parts of the registry object that fill or read the program's string lists: key and value
// names and REG_MULTI_SZ data.

#include "foundation/uNTReg.h"

#include "foundation/uNTReg_Internal.h"
#include "foundation/uUnicodeStringList.h"

namespace cvn {

using namespace ntreg;

void StringsToMultiSz(char16_t* Buffer, int Size, const TWStrList* Strings)
{
    if (Buffer == nullptr || Strings == nullptr || Size < 1)
        return;
    // Size counts bytes, so room counts char16_t units: Size 10 gives 5 units, and any unit past
    // room is dropped.
    const int room = Size / 2;
    int at = 0;
    const auto put = [&](char16_t c) {
        if (at < room)
            Buffer[at++] = c;
    };
    // Each string is followed by a NUL and the list ends with one more: {"ab","c"} fills a b NUL c
    // NUL NUL, six units, which needs Size 12.
    for (const QString& s : *Strings) {
        for (QChar c : s)
            put(c.unicode());
        put(u'\0');
    }
    put(u'\0');
}

void MultiSzToStrings(const char16_t* Buffer, int CharCount, TWStrList* Strings)
{
    if (Buffer == nullptr || Strings == nullptr || CharCount < 1)
        return;
    // CharCount counts UTF-16 units, so the byte copy is twice as long.
    const QByteArray bytes(reinterpret_cast<const char*>(Buffer), qsizetype(CharCount) * 2);
    // The list is cleared only after the null and size checks pass, so a rejected call leaves it
    // as it was.
    Strings->Clear();
    for (const QString& s : MultiSzBytesToStrings(bytes))
        Strings->Add(s);
}

bool TNTRegistry::ReadMultiString(const QString& Name, TWStrList* Strings) const
{
    if (Strings == nullptr)
        return false;
    TRegDataInfo info;
    if (!GetDataInfo(Name, info) || info.RegData != TRegDataType::rdMultiString)
        return false;
    // An empty REG_MULTI_SZ reads as success with an empty list, without a second read.
    if (info.DataSize == 0) {
        Strings->Clear();
        return true;
    }
    DWORD type = REG_NONE;
    QByteArray data;
    // The type is checked again because the value may change between the info query and the read.
    if (!ReadRawValue(Name, type, data) || type != REG_MULTI_SZ)
        return false;
    // Clearing only after a successful read keeps the old contents on failure.
    Strings->Clear();
    for (const QString& s : MultiSzBytesToStrings(data))
        Strings->Add(s);
    return true;
}

void TNTRegistry::WriteMultiString(const QString& Name, const TWStrList* Strings)
{
    if (Strings == nullptr)
        return;
    QStringList list;
    for (const QString& s : *Strings)
        list << s;
    WriteRawValue(Name, REG_MULTI_SZ, StringsToMultiSzBytes(list));
}

void TNTRegistry::GetKeyNames(TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    Strings->Clear();
    // The callback returns true so every subkey name is added.
    EnumerateKeyNames(
        nullptr,
        [Strings](HKEY, const QString& name, void*) {
            Strings->Add(name);
            return true;
        },
        nullptr);
}

void TNTRegistry::GetValueNames(TWStrList* Strings) const
{
    if (Strings == nullptr)
        return;
    Strings->Clear();
    // The same as GetKeyNames, but for value names.
    EnumerateValueNames(
        nullptr,
        [Strings](HKEY, const QString& name, void*) {
            Strings->Add(name);
            return true;
        },
        nullptr);
}

} // namespace cvn
