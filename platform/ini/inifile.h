#pragma once
// INI files with Windows semantics: sections and keys compared without regard to letter case,
// Windows-1250 text, and comments, blank lines and entries the program does not know kept in
// place when the file is written back.

#include <QString>
#include <QStringList>
#include <memory>

namespace odv {

class IniFile {
public:
    IniFile();
    explicit IniFile(const QString& path);  // loads at once when the file exists
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString path() const;
    // Reads the file again (a missing file is an empty INI), dropping changes not yet saved. A
    // file that exists but cannot be read gives false.
    bool load(const QString& path);
    // Writes the changes made since the file was read (creating its folder when missing), only
    // when there are some, or always with force. They are merged into the file as it is on disk
    // now, so what another program wrote there meanwhile stays, except the keys this program set
    // or removed; the merged text is then what this object holds. A forced save of a file that is
    // gone writes all this object holds. The new text replaces the old file in one rename; lines
    // end in CR LF. A file that cannot be read now is not written over (false).
    bool save(bool force = false);
    // Why the last load or save failed, in words for the operator (Serbian); empty after success.
    QString errorString() const;

    // A missing key gives `def`. Values are returned without surrounding blanks.
    QString value(const QString& section, const QString& key, const QString& def = QString()) const;
    int intValue(const QString& section, const QString& key, int def = 0) const;
    bool contains(const QString& section, const QString& key) const;
    // A value is kept on one line (line breaks become blanks); an empty name, or a key that
    // would read back as something else ('=' inside, '[' or ';' in front), is not written.
    void setValue(const QString& section, const QString& key, const QString& value);
    void setValue(const QString& section, const QString& key, int value);
    void removeKey(const QString& section, const QString& key);
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    bool isModified() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace odv
