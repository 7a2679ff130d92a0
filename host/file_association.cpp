#include "host/file_association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace brainmark {

namespace {

const QString kIconName = QStringLiteral("brainmark");

bool writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(contents);
    return file.commit();
}

bool exists(const QString& path) {
    return QFileInfo(path).size() > 0;
}

QByteArray resource(const QString& name) {
    QFile file(QStringLiteral(":/brainmark/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of a key of the [Desktop Entry] group, as written (string escapes and all).
QString entryValue(const QString& entry, const QString& key) {
    bool inGroup = false;
    for (const QString& raw : entry.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        qsizetype equals = line.indexOf(u'=');
        if (inGroup && equals > 0 && line.left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Runs a cache tool when it is installed, without a shell and without waiting for it.
void refresh(const QString& tool, const QString& folder) {
    QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty()) QProcess::startDetached(program, {folder});
}

}  // namespace

FileAssociation FileAssociation::forUser() {
    QString home = QDir::homePath();
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the base-directory rules and are ignored.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = home + QStringLiteral("/.local/share");
    if (config.isEmpty() || QDir::isRelativePath(config)) config = home + QStringLiteral("/.config");
    QStringList dirs;
    for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isRelativePath(dir)) dirs.append(QDir::cleanPath(dir));
    }
    if (dirs.isEmpty()) dirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    return FileAssociation(data, config, dirs);
}

QString FileAssociation::desktopEntryPath() const {
    return dataHome_ + QStringLiteral("/applications/") + QString::fromLatin1(kDesktopFile);
}
QString FileAssociation::mimePackagePath() const {
    return dataHome_ + QStringLiteral("/mime/packages/brainmark.xml");
}
QString FileAssociation::iconPath() const {
    return dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/") + kIconName + QStringLiteral(".svg");
}
QString FileAssociation::mimeAppsPath() const {
    return configHome_ + QStringLiteral("/mimeapps.list");
}

QString FileAssociation::execLine(const QString& executablePath) {
    static const QString kReserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    QString escaped;
    for (QChar c : executablePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
        if (kReserved.contains(c)) quote = true;
        // Inside quotes these four take a backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') escaped += u'\\';
        escaped += c;
    }
    QString argument = quote ? u'"' + escaped + u'"' : executablePath;
    // Field codes start with "%", and the value is itself a string whose backslashes are escaped.
    argument.replace(u'%', QStringLiteral("%%"));
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return argument + QStringLiteral(" %f");
}

QString FileAssociation::execProgram(const QString& execValue) {
    // First the string escapes of the value, then the argument's quoting, then doubled percent signs.
    QString value;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        QChar c = execValue[i];
        if (c == u'\\' && i + 1 < execValue.size()) {
            QChar next = execValue[++i];
            c = next == u's'   ? u' '
                : next == u't' ? u'\t'
                : next == u'n' ? u'\n'
                : next == u'r' ? u'\r'
                               : next;
        }
        value += c;
    }
    QString program;
    if (value.startsWith(u'"')) {
        qsizetype i = 1;
        for (; i < value.size() && value[i] != u'"'; ++i) {
            if (value[i] == u'\\' && i + 1 < value.size()) ++i;
            program += value[i];
        }
        if (i == value.size()) return {};
    } else {
        qsizetype end = 0;
        while (end < value.size() && value[end] != u' ' && value[end] != u'\t')
            ++end;
        program = value.left(end);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool FileAssociation::installedEntryServes(const QString& executablePath) const {
    // The user's own entry comes first for the desktop; it keeps naming this executable, as before.
    if (QFileInfo::exists(desktopEntryPath())) return false;
    const QString self = canonical(executablePath);
    const QString name = QStringLiteral("/applications/") + QString::fromLatin1(kDesktopFile);
    for (const QString& dir : dataDirs_) {
        QFile file(dir + name);
        if (!file.open(QIODevice::ReadOnly)) continue;
        // The desktop takes the first entry it finds, so the search ends here either way.
        if (!exists(dir + QStringLiteral("/mime/packages/brainmark.xml"))) return false;
        QString program = execProgram(entryValue(QString::fromUtf8(file.readAll()), QStringLiteral("Exec")));
        if (program.isEmpty()) return false;
        // A bare name is the program installed with this data folder: PREFIX/bin beside PREFIX/share.
        if (!program.contains(u'/')) program = QFileInfo(dir).path() + QStringLiteral("/bin/") + program;
        return !self.isEmpty() && QDir::isAbsolutePath(program) && canonical(program) == self;
    }
    return false;
}

QString FileAssociation::withDefaultHandler(const QString& mimeApps) {
    static const QString kSection = QStringLiteral("[Default Applications]");
    const QString type = QString::fromLatin1(kMimeType);
    const QString entry = type + u'=' + QString::fromLatin1(kDesktopFile);
    QStringList lines = mimeApps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            if (section >= 0) break;
            if (line == kSection) section = i;
            continue;
        }
        if (section >= 0) {
            qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.left(equals).trimmed() == type &&
                !line.mid(equals + 1).trimmed().isEmpty()) {
                return mimeApps;
            }
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
        lines.append(kSection);
        lines.append(entry);
    } else {
        lines.insert(section + 1, entry);
    }
    return lines.join(u'\n') + u'\n';
}

void FileAssociation::registerPlayer(const QString& executablePath) const {
    QString exec = execLine(QFileInfo(executablePath).absoluteFilePath());
    if (exec.isEmpty()) return;
    // The installed entry runs the program by name from PATH; the user's names this executable.
    QStringList lines = QString::fromUtf8(resource(QString::fromLatin1(kDesktopFile))).split(u'\n');
    for (QString& line : lines) {
        if (line.startsWith(QStringLiteral("Exec="))) line = QStringLiteral("Exec=") + exec;
    }
    QString entry = lines.join(u'\n');
    bool entryWritten = !entry.isEmpty() && writeFile(desktopEntryPath(), entry.toUtf8());
    bool mimeWritten = false;
    if (!exists(mimePackagePath())) {
        QByteArray package = resource(QStringLiteral("brainmark.xml"));
        mimeWritten = !package.isEmpty() && writeFile(mimePackagePath(), package);
    }
    if (!exists(iconPath())) {
        QByteArray icon = resource(kIconName + QStringLiteral(".svg"));
        if (!icon.isEmpty()) writeFile(iconPath(), icon);
    }
    QFile apps(mimeAppsPath());
    QString current = apps.open(QIODevice::ReadOnly) ? QString::fromUtf8(apps.readAll()) : QString();
    apps.close();
    QString updated = withDefaultHandler(current);
    if (updated != current) writeFile(mimeAppsPath(), updated.toUtf8());
    if (mimeWritten) refresh(QStringLiteral("update-mime-database"), dataHome_ + QStringLiteral("/mime"));
    if (entryWritten)
        refresh(QStringLiteral("update-desktop-database"), dataHome_ + QStringLiteral("/applications"));
}

}  // namespace brainmark
