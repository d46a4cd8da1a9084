/* ZVToolBand: the browser tool band as a shared library with a plain C
 * interface. A browser host loads it the way it finds registered bands:
 * the machine's "Software\Microsoft\Internet Explorer\Toolbar" value names a
 * class id, the class key's InprocServer32 names this library; the host opens
 * it, asks DllGetClassObject for the class and creates one band per browser
 * window or tab.
 *
 * Results follow the component convention of the band's methods: ZVB_S_OK,
 * ZVB_S_FALSE, or one of the negative failure codes.
 *
 * Windows: the host's windows are QWidget pointers passed as void*; the
 * band's toolbar window is a QWidget made inside the site's window. Every call
 * comes on the host's user-interface thread. */
#ifndef ZVTOOLBAND_H
#define ZVTOOLBAND_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZVB_S_OK 0
#define ZVB_S_FALSE 1
#define ZVB_E_FAIL (-1)
#define ZVB_E_INVALIDARG (-2)
#define ZVB_E_NOTIMPL (-3)
#define ZVB_E_NOINTERFACE (-4)
#define ZVB_E_OUTOFMEMORY (-5)
#define ZVB_CLASS_E_CLASSNOTAVAILABLE (-6)

/* The site: what the host offers the band of one tab. */
typedef struct ZVBandSite {
  void* ctx; /* passed back to every callback */
  /* The window the band lives in (a QWidget*); NULL when there is none. */
  void* (*GetWindow)(void* ctx);
  /* The browser: navigate this tab, and its current location (UTF-8; the
   * text is copied into buf of cap bytes, zero-terminated; the full length is
   * returned). A site without a browser leaves Navigate NULL. */
  void (*Navigate)(void* ctx, const char* url);
  size_t (*LocationURL)(void* ctx, char* buf, size_t cap);
  /* The input-object site: the band got (1) or lost (0) the focus. NULL when
   * the site has none. */
  void (*OnFocusChangeIS)(void* ctx, int hasFocus);
  /* Facts about the browser: the window holding the tab (bands of one window
   * share their detected videos), protected mode (no records may be sent to
   * other programs) and its major version. */
  uint64_t browserWindow;
  int protectedMode;
  int browserVersion;
} ZVBandSite;

/* Band info, as asked for by the mask (ZVB_DBIM_*). Sizes are points
 * (x = width, y = height); -1 is unlimited. */
#define ZVB_DBIM_MINSIZE 0x0001
#define ZVB_DBIM_MAXSIZE 0x0002
#define ZVB_DBIM_INTEGRAL 0x0004
#define ZVB_DBIM_ACTUAL 0x0008
#define ZVB_DBIM_TITLE 0x0010
#define ZVB_DBIM_MODEFLAGS 0x0020
#define ZVB_DBIM_BKCOLOR 0x0040

#define ZVB_DBIMF_VARIABLEHEIGHT 0x0008
#define ZVB_DBIMF_USECHEVRON 0x0080
#define ZVB_DBIMF_BREAK 0x0100

typedef struct ZVBandInfo {
  uint32_t mask;
  int32_t minX, minY, maxX, maxY, integralX, integralY, actualX, actualY;
  char title[256];
  uint32_t modeFlags;
  uint32_t bkColor;
} ZVBandInfo;

typedef struct ZVBand ZVBand;

/* The band class: its object's methods, grouped as the band's interfaces. */
typedef struct ZVBandClass {
  ZVBand* (*CreateInstance)(void);
  void (*Release)(ZVBand* band);

  /* Window */
  int (*GetWindow)(ZVBand* band, void** window);
  int (*ContextSensitiveHelp)(ZVBand* band, int enter);
  /* Docking window */
  int (*ShowDW)(ZVBand* band, int show);
  int (*CloseDW)(ZVBand* band, uint32_t reserved);
  int (*ResizeBorderDW)(ZVBand* band);
  /* Desk band */
  int (*GetBandInfo)(ZVBand* band, uint32_t bandId, uint32_t viewMode, ZVBandInfo* info);
  /* Object with site: site NULL detaches. GetSite copies the stored site. */
  int (*SetSite)(ZVBand* band, const ZVBandSite* site);
  int (*GetSite)(ZVBand* band, ZVBandSite* out);
  /* Input object; TranslateAcceleratorIO takes a Qt key code. */
  int (*UIActivateIO)(ZVBand* band, int activate);
  int (*HasFocusIO)(ZVBand* band);
  int (*TranslateAcceleratorIO)(ZVBand* band, int qtKey);
  /* Persistence: the class id in registry form (buf of at least 39 bytes). */
  int (*GetClassID)(ZVBand* band, char* buf, size_t cap);
  int (*IsDirty)(ZVBand* band);
  int (*Load)(ZVBand* band);
  int (*Save)(ZVBand* band, int clearDirty);
  int (*GetSizeMax)(ZVBand* band, uint64_t* size);

  /* Messages to the toolbar window: a command as a click or menu choice gives
   * it (the toolbar's own identifier), and a 20488-byte record as the
   * detector of videos or another toolbar sends it. ZVB_S_FALSE for a command
   * the toolbar does not know or a band without a toolbar. */
  int (*Command)(ZVBand* band, uint32_t id);
  int (*CopyData)(ZVBand* band, const void* data, size_t size);
} ZVBandClass;

/* The class of clsid ("{...}", any letter case); ZVB_CLASS_E_CLASSNOTAVAILABLE
 * for another one. */
typedef int (*ZVDllGetClassObjectFn)(const char* clsid, const ZVBandClass** cls);
/* ZVB_S_OK when no band object and no lock remain. */
typedef int (*ZVDllCanUnloadNowFn)(void);
typedef int (*ZVDllRegisterServerFn)(void);
typedef int (*ZVDllUnregisterServerFn)(void);
/* Keeps the library loaded while lock > 0 (1 adds a lock, 0 removes one). */
typedef int (*ZVDllLockServerFn)(int lock);

#ifdef __cplusplus
}
#endif

#endif /* ZVTOOLBAND_H */
