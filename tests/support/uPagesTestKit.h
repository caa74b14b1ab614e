#pragma once
// Helpers of the pages tests: a language object over the program's own english.lan or over a
// generated file whose text N is "I<N>" / "M<N>", loaded from a temporary machine.

#include "foundation/lang.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <memory>

namespace cvn::test {

inline QByteArray ReadHostFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A language file whose interface text N reads "I<N>" and message text N "M<N>" (1..Count).
inline QByteArray NumberedLanguageFile(int Count = 600)
{
    QByteArray out = "; numbered\r\n[Program]\r\nprogram=Corvenna\r\nlanguage=English\r\nlangid=1033\r\n;";
    out += QByteArray(650, '-') + "\r\n\r\n[Interface]\r\n";
    for (int n = 1; n <= Count; ++n)
        out += "I" + QByteArray::number(n) + "=I" + QByteArray::number(n) + "\r\n";
    out += "\r\n[Messages]\r\n";
    for (int n = 1; n <= Count; ++n)
        out += "M" + QByteArray::number(n) + "=M" + QByteArray::number(n) + "\r\n";
    return out;
}

/// The program's language file from the source tree.
inline QByteArray EnglishLanguageFile()
{
    return ReadHostFile(qEnvironmentVariable("CVN_SOURCE_DIR") + QStringLiteral("/data/english.lan"));
}

/// A language object loaded from the given bytes as the file C:\lang\test.lan of the machine.
inline std::unique_ptr<TLang> LoadLang(TTempMachine& Machine, const QByteArray& Bytes)
{
    Machine.File(QStringLiteral("lang/test.lan"), Bytes);
    auto lang = std::make_unique<TLang>(QStringLiteral("Corvenna"));
    if (!lang->LoadFromFile(QStringLiteral("C:\\lang\\test.lan")))
        return nullptr;
    return lang;
}

} // namespace cvn::test
