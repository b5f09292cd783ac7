// The shared start-up's reset of the application encoding (drovo_wstring's narrow text), kept out
// of the string type's own header: only the start-up calls it.
#ifndef DROVO_SUPPORT_APPCHARENCODINGRESET_H
#define DROVO_SUPPORT_APPCHARENCODINGRESET_H

namespace Drovo::Support
{
    // Back to the state of a process that never read the application encoding: not initialized
    // (drovo_wstring::IsAppCharEncodingInitialized is false), narrow text ASCII, read as UTF-8. For
    // a start-up that reads the encoding afresh (drovo_wstring::InitializeAppCharEncoding), so that
    // none of its own narrow text is read in the encoding of an earlier start-up. Call it only
    // while no other thread converts narrow text of the driver.
    void ResetAppCharEncoding();
}

#endif
