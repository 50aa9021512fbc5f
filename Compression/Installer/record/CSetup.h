// The installer's fixed product record and the uninstall entry it writes and deletes.
//
// Installing is writing one registry entry, the product's line in the system's list of installed
// software, whose uninstall command is Setup.exe in the folder this program was started from.
// No file is copied. A CSetup is a short-lived local object of its caller and is never copied.
#pragma once

#include <string>

#include "RegistryStore.h"

namespace velmor::setup {

class CSetup {
  public:
    // Folders longer than this are not registered.
    static constexpr std::size_t kMaxDirectoryLength = 1000;

    // Reads the running program's path from the system. `machine` is the machine-wide store
    // (HKEY_LOCAL_MACHINE); it must outlive this object.
    explicit CSetup(RegistryStore& machine);
    // As above, for a program whose file is `modulePath` (empty when unknown).
    CSetup(RegistryStore& machine, const std::string& modulePath);

    CSetup(const CSetup&) = delete;
    CSetup& operator=(const CSetup&) = delete;

    // True when `argumentText` contains UninstallSwitch anywhere, also inside a longer word.
    bool IsUninstallCommand(const std::string& argumentText) const;

    // Registers the product; true only when the whole entry was written.
    bool Install();

    // Creates or opens the entry's key and (re)writes its two values. False, with nothing written,
    // when Directory is longer than kMaxDirectoryLength or the key cannot be created; false also
    // when a value could not be written.
    bool WriteUninstallEntry();

    // Deletes the entry's key. True when the entry is gone afterwards (deleted, or never there).
    bool DeleteUninstallEntry();

    // Software\Microsoft\Windows\CurrentVersion\Uninstall\<EntryName> <Version>
    std::string UninstallKeyPath() const;

    // The product record, fixed at construction.
    const std::string ProductName;      // shown by the uninstall mode's message boxes
    const std::string Version;          // part of the key path and the display name
    const std::string LibraryFile;      // the library's file name
    const std::string SetupFile;        // the file the uninstall command starts
    const std::string EntryName;        // the entry's name in the registry
    const std::string WebAddress;       // the product's home page
    const std::string UninstallSwitch;  // selects uninstall mode
    const std::string Directory;        // this program's folder with its separator, or empty

  private:
    std::string DisplayName() const;
    std::string UninstallCommand() const;

    RegistryStore& machine_;
};

}  // namespace velmor::setup
