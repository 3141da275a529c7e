#pragma once
// Windows-1250: the character set of every text the tables hold and of the INI files.

#include <QByteArray>
#include <QString>

namespace odv::cp1250 {

// True when every character of `text` has a Windows-1250 code.
bool encodable(const QString& text);
// The first character that Windows-1250 lacks, or a null QChar.
QChar firstUnencodable(const QString& text);
// Encodes; a character that Windows-1250 lacks becomes '?'. Check encodable() first where that matters.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);
QString decode(const char* bytes, int len);

// Unicode of one Windows-1250 byte (0 for the five unassigned codes).
char16_t toUnicode(unsigned char b);
// Windows-1250 byte of a character, or -1.
int fromUnicode(char16_t c);
// Upper case within Windows-1250 (č -> Č, š -> Š, ß stays).
unsigned char upper(unsigned char b);

// Text comparison as the keys compare: letter case folded over all Windows-1250 letters, trailing
// blanks ignored, order by the upper-cased Windows-1250 bytes.
int compareNoCase(const QString& a, const QString& b);
// The same over UTF-8 bytes (what the table files store).
int compareNoCaseUtf8(const char* a, int alen, const char* b, int blen);
// Equal as the system compares texts: letter case kept, trailing blanks ignored ("Ulaz" == "Ulaz ").
bool sameText(const QString& a, const QString& b);

// The text without trailing blanks.
QString rtrim(const QString& s);

} // namespace odv::cp1250
