// The desktop entry, MIME type, icon and default handler the player writes for itself.

#include "host/file_association.h"

#include "tests/host/desktop_fixture.h"

namespace brainmark {
namespace {

using FileAssociationTest = TempFolderTest;

TEST(FileAssociation, ExecLinesQuoteAndEscapeAsDesktopEntriesAsk) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/brainmark", "/usr/bin/brainmark %f"},
        {"/opt/my player/brainmark", "\"/opt/my player/brainmark\" %f"},
        // Inside quotes " ` $ \ take a backslash, and the string value doubles every backslash.
        {"/opt/a\"b/brainmark", "\"/opt/a\\\\\"b/brainmark\" %f"},
        {"/opt/$HOME/brainmark", "\"/opt/\\\\$HOME/brainmark\" %f"},
        {"/opt/a\\b/brainmark", "\"/opt/a\\\\\\\\b/brainmark\" %f"},
        // A percent sign is a field code unless doubled.
        {"/opt/100%/brainmark", "/opt/100%%/brainmark %f"},
        {"/opt/a\nb/brainmark", ""},
    };
    for (auto [path, expected] : cases) {
        EXPECT_EQ(FileAssociation::execLine(QString::fromUtf8(path)).toStdString(), expected) << path;
    }
}

TEST(FileAssociation, DefaultHandlerIsAddedOnlyWhenTheTypeHasNone) {
    const std::string entry = std::string(FileAssociation::kMimeType) + "=brainmark.desktop";
    const std::string other = std::string(FileAssociation::kMimeType) + "=other.desktop";
    const std::pair<std::string, std::string> cases[] = {
        {"", "[Default Applications]\n" + entry + "\n"},
        {"[Added Associations]\ntext/plain=x.desktop\n",
         "[Added Associations]\ntext/plain=x.desktop\n\n[Default Applications]\n" + entry + "\n"},
        {"[Default Applications]\ntext/plain=x.desktop\n[Other]\n",
         "[Default Applications]\n" + entry + "\ntext/plain=x.desktop\n[Other]\n"},
        {"[Default Applications]\n" + other + "\n", "[Default Applications]\n" + other + "\n"},
        // The same type under another section is no default.
        {"[Added Associations]\n" + other + "\n",
         "[Added Associations]\n" + other + "\n\n[Default Applications]\n" + entry + "\n"},
    };
    for (const auto& [before, after] : cases) {
        EXPECT_EQ(FileAssociation::withDefaultHandler(QString::fromStdString(before)).toStdString(), after)
            << before;
    }
}

TEST_F(FileAssociationTest, WritesEntryTypeIconAndHandlerOnce) {
    FileAssociation association(QString::fromStdString((dir_ / "data").string()),
                                QString::fromStdString((dir_ / "config").string()));
    association.registerPlayer(QStringLiteral("/opt/brainmark/bin/brainmark"));
    std::string entry = readText(dir_ / "data/applications/brainmark.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/brainmark/bin/brainmark %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nMimeType=") + FileAssociation::kMimeType + ";\n"), std::string::npos);
    std::string mime = readText(dir_ / "data/mime/packages/brainmark.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.qzv\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.orv\"/>"), std::string::npos);
    EXPECT_NE(readText(dir_ / "data/icons/hicolor/scalable/apps/brainmark.svg").find("<svg"),
              std::string::npos);
    EXPECT_EQ(readText(dir_ / "config/mimeapps.list"),
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=brainmark.desktop\n");

    // A second run from elsewhere: the entry follows the executable, the rest stays as the user has it.
    writeText("data/mime/packages/brainmark.xml", "edited");
    writeText("config/mimeapps.list",
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=other.desktop\n");
    association.registerPlayer(QStringLiteral("/usr/local/bin/brainmark"));
    EXPECT_NE(
        readText(dir_ / "data/applications/brainmark.desktop").find("\nExec=/usr/local/bin/brainmark %f\n"),
        std::string::npos);
    EXPECT_EQ(readText(dir_ / "data/mime/packages/brainmark.xml"), "edited");
    EXPECT_EQ(readText(dir_ / "config/mimeapps.list"),
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=other.desktop\n");
}

TEST_F(FileAssociationTest, UnwritableFoldersAreIgnored) {
    writeText("data", "a file where a folder should be");
    FileAssociation association(QString::fromStdString((dir_ / "data").string()),
                                QString::fromStdString((dir_ / "config").string()));
    association.registerPlayer(QStringLiteral("/usr/bin/brainmark"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "data"));
}

}  // namespace
}  // namespace brainmark
