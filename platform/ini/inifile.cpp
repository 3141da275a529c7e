#include "platform/ini/inifile.h"

#include "platform/store/folderfiles.h"
#include "platform/types/cp1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <unistd.h>
#include <vector>

namespace odv {

namespace {

// One line of the file. Lines the program never changed are written back with their original
// bytes, so comments and foreign entries survive even with bytes Windows-1250 leaves unassigned.
struct Line {
    enum Kind { Other, Section, Entry };
    Kind kind = Other;
    QByteArray raw;
    QString name;   // section or key name, trimmed
    QString value;  // entry value, trimmed
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimBlanks(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.mid(b, e - b);
}

bool sameName(const QString& a, const QString& b)
{
    return a.size() == b.size() && cp1250::compareNoCase(a, b) == 0;
}

Line parseLine(const QByteArray& raw)
{
    Line l;
    l.raw = raw;
    const QString t = trimBlanks(cp1250::decode(raw));
    if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) return l;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            l.kind = Line::Section;
            l.name = trimBlanks(t.mid(1, close - 1));
        }
        return l;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq > 0) {
        l.name = trimBlanks(t.left(eq));
        if (!l.name.isEmpty()) {
            l.kind = Line::Entry;
            l.value = trimBlanks(t.mid(eq + 1));
        }
    }
    return l;
}

// What reading the text back from the file would give.
QString roundTrip(const QString& s)
{
    return cp1250::decode(cp1250::encode(s));
}

bool hasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// A name that would read back as something else (or as nothing) is not written.
bool validSection(const QString& name)
{
    return !name.isEmpty() && !hasLineBreak(name);
}

bool validKey(const QString& name)
{
    return !name.isEmpty() && !hasLineBreak(name) && !name.contains(QLatin1Char('='))
        && !name.startsWith(QLatin1Char('[')) && !name.startsWith(QLatin1Char(';'));
}

Line makeSection(const QString& name)
{
    Line l;
    l.kind = Line::Section;
    l.raw = cp1250::encode(QLatin1Char('[') + name + QLatin1Char(']'));
    l.name = roundTrip(name);
    return l;
}

Line makeEntry(const QString& key, const QString& value)
{
    Line l;
    l.kind = Line::Entry;
    l.raw = cp1250::encode(key + QLatin1Char('=') + value);
    l.name = roundTrip(key);
    l.value = roundTrip(value);
    return l;
}

// A change the program made: replayed onto the file as it is on disk when it is saved.
struct Change {
    bool remove = false;
    QString section, key, value;
};

// The lines of the file at `path`; a missing file has none. False when it exists but cannot be read.
// A FIFO or device at the name is never waited on: it is not read, and says so (*error).
bool readLines(const QString& path, std::vector<Line>& out, QString* error = nullptr, bool* exists = nullptr)
{
    out.clear();
    QByteArray data;
    if (!store::readRegularFile(path, &data, error, exists)) return false;

    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        const qsizetype next = nl < 0 ? data.size() : nl + 1;
        if (nl < 0) nl = data.size();
        qsizetype end = nl;
        if (end > start && data[end - 1] == '\r') --end;
        out.push_back(parseLine(data.mid(start, end - start)));
        start = next;
    }
    return true;
}

// Two programs saving one INI take turns: each holds a lock on "<name>.lock" beside it while it
// merges its changes into the file as it is and replaces it. The lock file is opened through the
// folder's descriptor like every file the program makes where others write (a link or FIFO planted
// at the name is refused, never followed or waited on) and is removed again by its holder, so a
// taker that finds the name leading elsewhere once it holds the lock tries again.
class SaveLock {
public:
    // False only where something other than a lock file stands at the name (*error names it); a
    // lock that is busy for long or cannot be had otherwise lets the save go ahead, as losing the
    // changes would be worse than an unserialised merge.
    bool take(const store::SharedFolder& folder, const QString& iniName, QString* error)
    {
        m_folder = &folder;
        m_name = iniName + QStringLiteral(".lock");
        const store::Sharing share = folder.sharingFor(iniName);
        constexpr int kWaitMs = 5000;
        for (int waited = 0; waited <= kWaitMs;) {
            int errnum = 0;
            QString why;
            const int fd = folder.openFile(m_name, store::SharedFolder::Access::WriteOrRead, true, share, &why, &errnum);
            if (fd < 0) {
                if (errnum == EINVAL || errnum == ELOOP || errnum == EISDIR || errnum == ENOTDIR) {
                    if (error) *error = why;
                    return false;
                }
                // Its holder removed it between our finding it there and opening it: the next
                // try makes it anew. Going ahead unlocked here would merge beside that holder's save.
                if (errnum == ENOENT) {
                    ++waited;
                    continue;
                }
                return true;
            }
            const int got = store::lockFile(fd, true, 0);
            if (got == 0 && folder.leadsTo(m_name, fd)) {
                m_fd = fd;
                return true;
            }
            ::close(fd);
            if (got != 0 && got != EWOULDBLOCK) return true;
            ::usleep(20000);
            waited += 20;
        }
        return true;
    }
    ~SaveLock()
    {
        if (m_fd < 0) return;
        m_folder->remove(m_name, m_fd);
        ::close(m_fd);
    }

private:
    const store::SharedFolder* m_folder = nullptr;
    QString m_name;
    int m_fd = -1;
};

} // namespace

struct IniFile::Impl {
    QString path;
    std::vector<Line> lines;
    bool modified = false;
    // What this program changed since the file was read or last written, in order.
    std::vector<Change> changes;
    // The file exists but could not be read: writing it would throw its contents away.
    bool unreadable = false;
    QString error;   // why, in words

    // Index of the first section of that name, or -1.
    qsizetype findSection(const QString& section) const
    {
        const QString name = trimBlanks(section);
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Section && sameName(lines[i].name, name)) return qsizetype(i);
        return -1;
    }

    // One past the last line of the section that starts at `s`.
    qsizetype sectionEnd(qsizetype s) const
    {
        qsizetype e = s + 1;
        while (e < qsizetype(lines.size()) && lines[e].kind != Line::Section) ++e;
        return e;
    }

    const Line* findEntry(const QString& section, const QString& key) const
    {
        const qsizetype s = findSection(section);
        if (s < 0) return nullptr;
        const QString name = trimBlanks(key);
        for (qsizetype i = s + 1, e = sectionEnd(s); i < e; ++i)
            if (lines[i].kind == Line::Entry && sameName(lines[i].name, name)) return &lines[i];
        return nullptr;
    }

    // Sets a checked key and one-line value; true when the lines changed.
    bool set(const QString& sec, const QString& k, const QString& v)
    {
        const qsizetype s = findSection(sec);
        if (s < 0) {
            lines.push_back(makeSection(sec));
            lines.push_back(makeEntry(k, v));
            return true;
        }
        const qsizetype e = sectionEnd(s);
        qsizetype insertAt = s + 1;
        for (qsizetype i = s + 1; i < e; ++i) {
            Line& l = lines[i];
            if (l.kind != Line::Entry) continue;
            if (sameName(l.name, k)) {
                if (l.value == roundTrip(v)) return false;
                l = makeEntry(l.name, v);
                return true;
            }
            insertAt = i + 1;
        }
        lines.insert(lines.begin() + insertAt, makeEntry(k, v));
        return true;
    }

    // Removes every copy of the key; true when there was one.
    bool remove(const QString& section, const QString& k)
    {
        const qsizetype s = findSection(section);
        if (s < 0) return false;
        bool any = false;
        // Every copy goes, so that a duplicate further down does not become the value.
        for (qsizetype i = sectionEnd(s) - 1; i > s; --i) {
            if (lines[i].kind == Line::Entry && sameName(lines[i].name, k)) {
                lines.erase(lines.begin() + i);
                any = true;
            }
        }
        return any;
    }
};

IniFile::IniFile() : d(std::make_unique<Impl>()) {}

IniFile::IniFile(const QString& path) : IniFile()
{
    load(path);
}

IniFile::~IniFile() = default;

QString IniFile::path() const
{
    return d->path;
}

QString IniFile::errorString() const
{
    return d->error;
}

bool IniFile::load(const QString& path)
{
    d->path = path;
    d->modified = false;
    d->changes.clear();
    d->error.clear();
    d->unreadable = !readLines(path, d->lines, &d->error);
    if (d->unreadable) d->lines.clear();
    return !d->unreadable;
}

bool IniFile::save(bool force)
{
    if (d->path.isEmpty()) return false;
    if (!d->modified && !force) return !d->unreadable;

    const QFileInfo info(d->path);
    if (!QDir().mkpath(info.absolutePath())) return false;

    // Another program (a second Odvage, an editor, the user following the README) may have
    // written the file since it was read: only this program's own changes go onto the file as it
    // is now, so theirs survive. The lock keeps two programs saving at once from each merging
    // into a text the other is about to replace.
    const store::SharedFolder folder = store::SharedFolder::open(info.absolutePath(), &d->error);
    if (!folder.isOpen()) return false;
    SaveLock lock;
    if (!lock.take(folder, info.fileName(), &d->error)) return false;
    Impl merged;
    bool exists = true;
    if (!readLines(d->path, merged.lines, &d->error, &exists)) return false;   // never written over what cannot be read
    // A forced save of a file that is gone writes again all the program holds.
    if (force && !exists) {
        merged.lines = d->lines;
    } else {
        for (const Change& c : d->changes) {
            if (c.remove) merged.remove(c.section, c.key);
            else merged.set(c.section, c.key, c.value);
        }
    }

    QByteArray out;
    for (const Line& l : merged.lines) {
        out += l.raw;
        out += "\r\n";
    }
    // Written under another name and renamed over the file, so a crash leaves either the old file
    // or the new one, never half of one; the new one keeps the old one's group and permission bits
    // (a new one gets those of the folder's tables), and a link or FIFO at the name is refused.
    if (!folder.replace(info.fileName(), out, folder.sharingFor(info.fileName()), &d->error))
        return false;  // the target stays as it was
    // What the file now holds, the others' values with it, is what this program reads from here on.
    d->lines = std::move(merged.lines);
    d->changes.clear();
    d->modified = false;
    d->unreadable = false;
    d->error.clear();
    return true;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const Line* l = d->findEntry(section, key);
    return l ? l->value : def;
}

int IniFile::intValue(const QString& section, const QString& key, int def) const
{
    const Line* l = d->findEntry(section, key);
    if (!l || l->value.isEmpty()) return def;
    // As Windows reads numbers from INI files: an optional sign and the leading digits; text
    // that does not start with a number reads as 0.
    const QString& v = l->value;
    qsizetype i = 0;
    bool negative = false;
    if (v[0] == QLatin1Char('-') || v[0] == QLatin1Char('+')) {
        negative = v[0] == QLatin1Char('-');
        ++i;
    }
    long long n = 0;
    for (; i < v.size() && v[i] >= QLatin1Char('0') && v[i] <= QLatin1Char('9'); ++i) {
        n = n * 10 + (v[i].unicode() - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) n = -n;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    return d->findEntry(section, key) != nullptr;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QString sec = trimBlanks(section);
    const QString k = trimBlanks(key);
    if (!validSection(sec) || !validKey(k)) return;
    // A value is one line: a line break would start a new entry or section in the file.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    v = trimBlanks(v);
    if (!d->set(sec, k, v)) return;
    d->changes.push_back({false, sec, k, v});
    d->modified = true;
}

void IniFile::setValue(const QString& section, const QString& key, int value)
{
    setValue(section, key, QString::number(value));
}

void IniFile::removeKey(const QString& section, const QString& key)
{
    const QString k = trimBlanks(key);
    if (!d->remove(section, k)) return;
    d->changes.push_back({true, trimBlanks(section), k, QString()});
    d->modified = true;
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Line& l : d->lines) {
        if (l.kind != Line::Section) continue;
        bool seen = false;
        for (const QString& n : out) seen = seen || sameName(n, l.name);
        if (!seen) out << l.name;
    }
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    const qsizetype s = d->findSection(section);
    if (s < 0) return out;
    for (qsizetype i = s + 1, e = d->sectionEnd(s); i < e; ++i) {
        const Line& l = d->lines[i];
        if (l.kind != Line::Entry) continue;
        bool seen = false;
        for (const QString& n : out) seen = seen || sameName(n, l.name);
        if (!seen) out << l.name;
    }
    return out;
}

bool IniFile::isModified() const
{
    return d->modified;
}

} // namespace odv
