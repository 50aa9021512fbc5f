// Setup on Linux: the machine-wide store lies under the folder fixed by the build.
#include "QtPlatform.h"
#include "SetupEntry.h"
#include "linux/FileRegistryStore.h"

#ifndef VELMOR_REGISTRY_ROOT
#error "VELMOR_REGISTRY_ROOT must name the folder of the HKEY_LOCAL_MACHINE store"
#endif

int main(int argc, char** argv) {
    using namespace velmor::setup;
    // Taken before Qt removes the options it understands from argv.
    const std::string argumentText = ArgumentText(argc, argv);
    QtPlatform platform(argc, argv);
    FileRegistryStore machine(VELMOR_REGISTRY_ROOT);
    return RunSetup(argumentText, machine, platform.Boxes(), platform.Application());
}
