#include "CSetup.h"

#include "ModulePath.h"

namespace velmor::setup {
namespace {

constexpr const char* kUninstallRoot = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The folder part of `path` up to and including its last separator; empty when it has none.
std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.rfind(kPathSeparator);
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

CSetup::CSetup(RegistryStore& machine) : CSetup(machine, GetModulePath()) {}

CSetup::CSetup(RegistryStore& machine, const std::string& modulePath)
    : ProductName("Velmor"),
      Version("1.5"),
      LibraryFile("Velmor.dll"),
      SetupFile("Setup.exe"),
      EntryName("Velmor"),
      WebAddress("https://velmor.example.org/"),
      UninstallSwitch("-u"),
      Directory(FolderOf(modulePath)),
      machine_(machine) {}

bool CSetup::IsUninstallCommand(const std::string& argumentText) const {
    return argumentText.find(UninstallSwitch) != std::string::npos;
}

bool CSetup::Install() { return WriteUninstallEntry(); }

bool CSetup::WriteUninstallEntry() {
    if (Directory.size() > kMaxDirectoryLength) return false;
    const auto key = machine_.CreateKey(UninstallKeyPath());
    if (!key) return false;
    // Both writes are attempted, so a second installation refreshes whatever it can.
    const bool displayNameWritten = key->SetStringValue("DisplayName", DisplayName());
    const bool commandWritten = key->SetStringValue("UninstallString", UninstallCommand());
    return displayNameWritten && commandWritten;
}

bool CSetup::DeleteUninstallEntry() {
    return machine_.DeleteKey(UninstallKeyPath()) != DeleteKeyResult::kRefused;
}

std::string CSetup::UninstallKeyPath() const { return kUninstallRoot + DisplayName(); }

std::string CSetup::DisplayName() const { return EntryName + ' ' + Version; }

// The program's path is quoted: unquoted, a path with blanks could start another program whose
// name is a prefix of it.
std::string CSetup::UninstallCommand() const {
    return '"' + Directory + SetupFile + "\" " + UninstallSwitch;
}

}  // namespace velmor::setup
