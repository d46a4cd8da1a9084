// Every text id that ZelvoDM looks up in its language modules, with the name the
// code uses for it. This list is the single source: the language tables are
// written against these names, and the module test checks that every module
// holds exactly these ids (no more, no fewer).
//
// Conventions of the texts behind the ids (every language keeps them):
// - A command id (a menu, toolbar or tray command) doubles as a text id. Its text
//   is "status-bar prompt\ntooltip"; the tooltip part also serves as the short
//   caption of the command's toolbar button and menu item.
// - Texts that the code fills in through printf-style formatting carry the same
//   conversions in every language (IDS_STATUS_WINDOW_TITLE, IDS_CONFIRM_DELETE_CATEGORY,
//   IDS_REDOWNLOAD_DELETE_FILE).
// - IDS_SCHEDULER_CLOCK_FORMAT is a strftime format; languages may reorder it.
// - Web addresses and file names (IDS_URL_*, IDS_SOUND_*, IDS_DEFAULT_DOWNLOAD_DIR,
//   IDS_HELP_DOCUMENT) are used as they stand, never shown as prose. The default
//   download folder is relative to the user's home folder; the category folders
//   (IDS_FOLDER_*) and the sound folder begin with "/" because they are appended
//   to a folder without a trailing slash.
// - The language names sit at the language command id + 1000.
#pragma once

#include <cstdint>

// X(name, id)
#define ZV_STRING_IDS(X)                                   \
  /* start-up */                                           \
  X(IDS_STARTUP_FAILED, 100)                               \
  /* download list view */                                 \
  X(IDS_REDOWNLOAD_CAPTION, 4301)                          \
  X(IDS_REDOWNLOAD_DELETE_FILE, 4302)                      \
  /* docking panes, category tree, list status texts */    \
  X(IDS_PANE_GRAPH, 129)                                   \
  X(IDS_PANE_PROPERTIES, 130)                              \
  X(IDS_PANE_PREVIEW, 131)                                 \
  X(IDS_NODE_ACTIVE, 132)                                  \
  X(IDS_PANE_DOWNLOADS, 134)                               \
  X(IDS_STATUS_ADDED, 136)                                 \
  X(IDS_NODE_UNFINISHED, 137)                              \
  X(IDS_NODE_ALL, 138)                                     \
  X(IDS_NODE_COMPLETED, 139)                               \
  X(IDS_NODE_CATEGORIES, 140)                              \
  X(IDS_ACCOUNT_EXISTS, 141)                               \
  X(IDS_ACCOUNT_EXISTS_CAPTION, 142)                       \
  X(IDS_URL_HOME, 143)                                     \
  X(IDS_HELP_DOCUMENT, 144)                                \
  X(IDS_OPTIONS_ROOT, 145)                                 \
  X(IDS_UPDATE_CHECKING, 151)                              \
  X(IDS_PRIORITY_NONE, 152)                                \
  X(IDS_PRIORITY, 153)                                     \
  X(IDS_STATUS_DOWNLOADING, 154)                           \
  X(IDS_STATUS_COMPLETED, 155)                             \
  X(IDS_STATUS_STOPPED, 156)                               \
  X(IDS_STATUS_QUEUED, 157)                                \
  X(IDS_STATUS_CONNECTING, 158)                            \
  X(IDS_STATUS_FAILED, 159)                                \
  X(IDS_GRAPH_Y_UNITS, 162)                                \
  X(IDS_LEECH_TAB_LINKS, 166)                              \
  X(IDS_LEECH_TAB_OPTIONS, 167)                            \
  X(IDS_TRAY_IDLE, 168)                                    \
  X(IDS_CATEGORY_DLG_SUBTITLE, 169)                        \
  X(IDS_CATEGORY_PROGRAMS, 170)                            \
  X(IDS_CATEGORY_MUSIC, 171)                               \
  X(IDS_CATEGORY_VIDEO, 172)                               \
  X(IDS_CATEGORY_PICTURES, 173)                            \
  X(IDS_TOOLBAR_STANDARD, 174)                             \
  X(IDS_MENUBAR, 176)                                      \
  X(IDS_NOTHING_SELECTED, 177)                             \
  X(IDS_PROPERTIES_MULTI_SELECTED, 178)                    \
  X(IDS_BATCH_TAB_ADDRESSES, 179)                          \
  X(IDS_BATCH_TAB_NAMES, 180)                              \
  X(IDS_BATCH_TAB_OPTIONS, 181)                            \
  X(IDS_BATCH_COL_ADDRESS, 182)                            \
  X(IDS_BATCH_COL_FILE_NAME, 183)                          \
  X(IDS_BATCH_COL_NEW_NAME, 184)                           \
  X(IDS_NEWDL_TAB_SETTINGS, 185)                           \
  X(IDS_NEWDL_TAB_STREAMING, 186)                          \
  X(IDS_CATEGORY_DLG_TITLE, 187)                           \
  X(IDS_PREVIEW_MULTI_SELECTED, 190)                       \
  X(IDS_OPT_PAGE_URL_CATCHER, 191)                         \
  X(IDS_TRAY_TITLE, 198)                                   \
  X(IDS_NEED_FILE_NAME, 199)                               \
  X(IDS_ACCOUNT_BAD_SITE, 201)                             \
  X(IDS_ACCOUNT_COL_SITE, 202)                             \
  X(IDS_ACCOUNT_COL_USER, 203)                             \
  X(IDS_ACCOUNT_COL_PASSWORD, 204)                         \
  X(IDS_CATEGORY_NEED_NAME, 206)                           \
  X(IDS_CATEGORY_NEED_FOLDER, 207)                         \
  X(IDS_CATEGORY_CREATE_FOLDER, 208)                       \
  X(IDS_CATEGORY_FOLDER_FAILED, 209)                       \
  X(IDS_STATUS_WINDOW_TITLE, 210)                          \
  X(IDS_STATUS_WINDOW_TITLE_DONE, 211)                     \
  X(IDS_BAR_CONNECTING, 212)                               \
  X(IDS_CHECK_CONNECTING, 213)                             \
  X(IDS_CHECK_ANSWERED, 214)                               \
  X(IDS_CHECK_REDIRECTED, 215)                             \
  X(IDS_LEECH_READING_PAGE, 216)                           \
  X(IDS_LEECH_FINDING_LINKS, 217)                          \
  X(IDS_DONE, 218)                                         \
  X(IDS_LEECH_PAGE_FAILED, 219)                            \
  X(IDS_COL_FILE_NAME, 220)                                \
  X(IDS_COL_ADDRESS, 221)                                  \
  X(IDS_COL_EXTENSION, 222)                                \
  X(IDS_COL_ICON, 223)                                     \
  X(IDS_COL_PROGRESS, 224)                                 \
  X(IDS_COL_STATUS, 225)                                   \
  X(IDS_COL_SIZE, 226)                                     \
  X(IDS_COL_RECEIVED, 227)                                 \
  X(IDS_COL_SPEED, 228)                                    \
  X(IDS_COL_PRIORITY, 229)                                 \
  X(IDS_COL_DATE_ADDED, 230)                               \
  X(IDS_COL_ELAPSED, 231)                                  \
  X(IDS_COL_TIME_LEFT, 232)                                \
  X(IDS_COL_RETRIES, 233)                                  \
  X(IDS_CHECK_VIDEO_PAGE, 234)                             \
  X(IDS_CHECK_DONE, 235)                                   \
  X(IDS_SIZE_UNKNOWN, 236)                                 \
  X(IDS_CHECK_FAILED, 237)                                 \
  X(IDS_OPT_PAGE_COLOURS, 238)                             \
  X(IDS_OPT_PAGE_COMPLETION, 239)                          \
  X(IDS_CATEGORY_ADD_FAILED, 240)                          \
  X(IDS_CATEGORY_DELETE_FAILED, 241)                       \
  X(IDS_CATEGORY_READ_FAILED, 242)                         \
  X(IDS_CONFIRM_EXIT, 243)                                 \
  X(IDS_EXPORT_DONE, 244)                                  \
  X(IDS_OPT_PAGE_CONNECTION, 245)                          \
  X(IDS_EXPORT_CAPTION, 246)                               \
  X(IDS_ACCOUNT_ADD_TITLE, 247)                            \
  X(IDS_ACCOUNT_EDIT_TITLE, 248)                           \
  X(IDS_STREAM_RECORDING, 249)                             \
  X(IDS_TOOLBAR_LANGUAGES, 251)                            \
  X(IDS_CONFIRM_DELETE_CATEGORY, 252)                      \
  X(IDS_NODE_QUEUED, 255)                                  \
  X(IDS_NODE_FAILED, 256)                                  \
  X(IDS_NODE_STOPPED, 257)                                 \
  X(IDS_NODE_NOT_STARTED, 258)                             \
  X(IDS_NODE_FINISHED, 259)                                \
  X(IDS_NODE_LAST_DAY, 260)                                \
  X(IDS_NODE_LAST_WEEK, 261)                               \
  X(IDS_NODE_LAST_MONTH, 262)                              \
  X(IDS_CONFIRM_RESTORE_DEFAULTS, 263)                     \
  X(IDS_CHOOSE_FILE_TITLE, 264)                            \
  X(IDS_EXTENSION_EXISTS, 265)                             \
  X(IDS_AGENT_BUILT_IN, 266)                               \
  X(IDS_UPDATE_LATEST, 267)                                \
  X(IDS_UPDATE_FAILED, 268)                                \
  X(IDS_BAD_SCHEME, 269)                                   \
  X(IDS_REASON_NO_CONNECTION, 270)                         \
  X(IDS_REASON_NOT_FOUND, 271)                             \
  X(IDS_REASON_LOGIN, 272)                                 \
  X(IDS_REASON_PROXY, 273)                                 \
  X(IDS_REASON_PROXY_LOGIN, 274)                           \
  /* stream recording: failure reasons, a broadcast that ended early */ \
  X(IDS_REASON_UNKNOWN_HOST, 720)                          \
  X(IDS_REASON_NO_STREAM, 721)                             \
  X(IDS_NOTE_STREAM_ENDED_EARLY, 722)                      \
  X(IDS_CONFIRM_REMOVE_COMPLETED, 275)                     \
  X(IDS_NOTE_NOT_RESUMABLE, 278)                           \
  X(IDS_SIZE_UNKNOWN_SHORT, 279)                           \
  X(IDS_AGENT_CUSTOM, 280)                                 \
  X(IDS_AGENT_DEFAULT, 281)                                \
  X(IDS_OPT_PAGE_PASSWORDS, 282)                           \
  X(IDS_TITLE_FONT_FACE, 283)                              \
  X(IDS_OPT_PAGE_GENERAL, 284)                             \
  X(IDS_OPT_PAGE_PROXY, 285)                               \
  X(IDS_NO_SYSTEM_PROXY, 286)                              \
  X(IDS_OPT_PAGE_SOUNDS, 287)                              \
  X(IDS_NO_SOUND_FILE, 288)                                \
  X(IDS_EMPTY_URL, 290)                                    \
  X(IDS_URL_ALREADY_LISTED, 291)                           \
  X(IDS_STATUS_PANE_READY, 292)                            \
  X(IDS_STATUS_PANE_HINT, 293)                             \
  X(IDS_YOUTUBE_FILE_NAME, 294)                            \
  X(IDS_ADD_FAILED, 295)                                   \
  X(IDS_SEARCH_CAPTION_WEB, 298)                           \
  X(IDS_SEARCH_CAPTION_PICTURES, 299)                      \
  X(IDS_SEARCH_CAPTION_VIDEO, 300)                         \
  X(IDS_SEARCH_CAPTION_WEATHER, 301)                       \
  X(IDS_SEARCH_CAPTION_DICTIONARY, 302)                    \
  X(IDS_SEARCH_CAPTION_ENCYCLOPEDIA, 303)                  \
  X(IDS_SEARCH_CAPTION_THESAURUS, 304)                     \
  X(IDS_SEARCH_CAPTION_STOCKS, 305)                        \
  X(IDS_SEARCH_CUE_WEB, 306)                               \
  X(IDS_SEARCH_CUE_PICTURES, 307)                          \
  X(IDS_SEARCH_CUE_VIDEO, 308)                             \
  X(IDS_SEARCH_CUE_WEATHER, 309)                           \
  X(IDS_SEARCH_CUE_DICTIONARY, 310)                        \
  X(IDS_SEARCH_CUE_ENCYCLOPEDIA, 311)                      \
  X(IDS_SEARCH_CUE_THESAURUS, 312)                         \
  X(IDS_SEARCH_CUE_STOCKS, 313)                            \
  X(IDS_PROP_TIME_LEFT, 315)                               \
  X(IDS_PROP_SIZE, 316)                                    \
  X(IDS_PROP_DATE_ADDED, 317)                              \
  X(IDS_PROP_ADDRESS, 318)                                 \
  X(IDS_PROP_STATUS, 319)                                  \
  X(IDS_URL_UPDATE_PAGE, 320)                              \
  X(IDS_URL_SUPPORT, 322)                                  \
  X(IDS_URL_FAQ, 323)                                      \
  X(IDS_NODE_SCHEDULED, 324)                               \
  X(IDS_STATUS_SCHEDULED, 325)                             \
  X(IDS_OPT_PAGE_SCHEDULER, 326)                           \
  X(IDS_TOOLBAR_WEB_SEARCH, 327)                           \
  X(IDS_URL_HELP, 328)                                     \
  X(IDS_PROP_TOTAL_TIME, 329)                              \
  X(IDS_PROP_SAVE_TO, 330)                                 \
  X(IDS_URL_SEARCH_HOME, 331)                              \
  X(IDS_URL_SEARCH_HELP, 332)                              \
  X(IDS_URL_SEARCH_ADVANCED, 333)                          \
  X(IDS_SCHED_NOW, 334)                                    \
  X(IDS_SCHED_START_AT, 335)                               \
  X(IDS_SCHED_START_NONE, 336)                             \
  X(IDS_SCHED_START_PAST, 337)                             \
  X(IDS_SCHED_STOP_AT, 338)                                \
  X(IDS_SCHED_STOP_NONE, 339)                              \
  X(IDS_SCHED_STOP_PAST, 340)                              \
  X(IDS_CREATE_FOLDER, 341)                                \
  X(IDS_FOLDER_FAILED, 342)                                \
  X(IDS_PROP_QUEUE_POSITION, 343)                          \
  X(IDS_PROP_DATE_COMPLETED, 344)                          \
  X(IDS_PROP_PRIORITY, 345)                                \
  X(IDS_PROP_CATEGORY, 346)                                \
  X(IDS_PROP_CONNECTIONS, 347)                             \
  X(IDS_PROP_NOTE, 348)                                    \
  X(IDS_PROP_ELAPSED, 349)                                 \
  X(IDS_PROP_HEADING, 350)                                 \
  X(IDS_OPT_PAGE_CATEGORIES, 351)                          \
  X(IDS_CATEGORY_NAME_EXISTS, 352)                         \
  X(IDS_EXT_CONFLICT_1, 353)                               \
  X(IDS_EXT_CONFLICT_2, 354)                               \
  X(IDS_EXT_CONFLICT_3, 355)                               \
  X(IDS_CATEGORY_OP_ADD_FAILED, 356)                       \
  X(IDS_CATEGORY_OP_CHANGE_FAILED, 357)                    \
  X(IDS_CATEGORY_OP_DELETE_FAILED, 358)                    \
  X(IDS_NEED_VIRUS_SCANNER, 360)                           \
  X(IDS_NEW_IGNORED_SITE, 372)                             \
  X(IDS_GRAPH_X_UNITS, 373)                                \
  X(IDS_FILTER_ALL, 374)                                   \
  X(IDS_FILTER_ARCHIVES, 375)                              \
  X(IDS_AGENT_MOZILLA_LINUX, 376)                          \
  X(IDS_AGENT_MOZILLA_NT4, 377)                            \
  X(IDS_AGENT_NETSCAPE_405, 378)                           \
  X(IDS_AGENT_NETSCAPE_304, 379)                           \
  X(IDS_AGENT_IE8, 380)                                    \
  X(IDS_AGENT_IE7, 381)                                    \
  X(IDS_AGENT_IE6, 382)                                    \
  X(IDS_AGENT_IE5, 383)                                    \
  X(IDS_AGENT_IE4, 384)                                    \
  X(IDS_AGENT_IE3, 385)                                    \
  X(IDS_POPUP_HEADING, 395)                                \
  X(IDS_POPUP_SIZE, 396)                                   \
  X(IDS_POPUP_TIME, 397)                                   \
  X(IDS_POPUP_SPEED, 398)                                  \
  X(IDS_FTP_PROXY_USER_AT_HOST, 399)                       \
  X(IDS_FTP_PROXY_OPEN, 400)                               \
  X(IDS_FTP_PROXY_SITE, 401)                               \
  X(IDS_DEFAULT_DOWNLOAD_DIR, 402)                         \
  X(IDS_FOLDER_PROGRAMS, 403)                              \
  X(IDS_FOLDER_MUSIC, 404)                                 \
  X(IDS_FOLDER_VIDEO, 405)                                 \
  X(IDS_FOLDER_PICTURES, 406)                              \
  X(IDS_SOUND_FOLDER, 407)                                 \
  X(IDS_SOUND_COMPLETE, 408)                               \
  X(IDS_SOUND_FAILED, 409)                                 \
  X(IDS_SOUND_STARTED, 410)                                \
  X(IDS_SOUND_ADDED, 411)                                  \
  X(IDS_SCHEDULER_CLOCK_FORMAT, 412)                       \
  X(IDS_UPDATE_AVAILABLE, 413)                             \
  /* titles of menu popups (translations/Menus.h) */       \
  X(IDS_MENU_FILE, 600)                                    \
  X(IDS_MENU_DOWNLOADS, 601)                               \
  X(IDS_MENU_CATEGORIES, 602)                              \
  X(IDS_MENU_VIEW, 603)                                    \
  X(IDS_MENU_TOOLS, 604)                                   \
  X(IDS_MENU_PRIORITY, 605)                                \
  X(IDS_MENU_MOVE_TO, 606)                                 \
  X(IDS_MENU_THEMES, 607)                                  \
  X(IDS_MENU_LANGUAGE, 608)                                \
  X(IDS_MENU_HELP, 609)                                    \
  X(IDS_MENU_SEARCH, 610)                                  \
  X(IDS_MENU_TRAY, 611)                                    \
  X(IDS_MENU_COLUMNS, 612)                                 \
  /* commands: "prompt\ntooltip" */                        \
  X(ID_TB_START, 195)                                      \
  X(ID_TB_STOP, 196)                                       \
  X(ID_TB_NEW_DOWNLOAD, 197)                               \
  X(ID_VIEW_GRAPH, 32773)                                  \
  X(ID_VIEW_PROPERTIES, 32774)                             \
  X(ID_VIEW_PREVIEW, 32775)                                \
  X(ID_LANGUAGE_PLACEHOLDER, 32771)                        \
  X(ID_THEME_CLASSIC, 32780)                               \
  X(ID_THEME_FLAT, 32781)                                  \
  X(ID_THEME_SOFT, 32782)                                  \
  X(ID_THEME_STANDARD, 32783)                              \
  X(ID_THEME_STANDARD_PANES, 32784)                        \
  X(ID_THEME_MODERN, 32785)                                \
  X(ID_THEME_SHADED, 32786)                                \
  X(ID_THEME_DOUBLE_GRIP, 32787)                           \
  X(ID_THEME_GREY, 32788)                                  \
  X(ID_THEME_CONTRAST, 32789)                              \
  X(ID_THEME_SMOOTH, 32790)                                \
  X(ID_THEME_CAPTIONS, 32791)                              \
  X(ID_VIEW_RESET_LAYOUT, 32805)                           \
  X(ID_TRAY_SHOW, 32808)                                   \
  X(ID_CHECK_UPDATE, 32810)                                \
  X(ID_WEB_SUPPORT, 32813)                                 \
  X(ID_WEB_FAQ, 32815)                                     \
  X(ID_WEB_HOME, 32820)                                    \
  X(ID_HELP_DOCUMENT, 32821)                               \
  X(ID_WEB_FORUM, 32822)                                   \
  X(ID_WEB_BROWSER_ADDON, 32823)                           \
  X(ID_WEB_BUG_REPORT, 32824)                              \
  X(ID_OPEN_FOLDER, 32825)                                 \
  X(ID_OPTIONS, 32826)                                     \
  X(ID_START, 32829)                                       \
  X(ID_STOP, 32830)                                        \
  X(ID_START_ALL, 32831)                                   \
  X(ID_STOP_ALL, 32832)                                    \
  X(ID_DELETE, 32833)                                      \
  X(ID_COPY_URL, 32834)                                    \
  X(ID_SELECT_ALL, 32836)                                  \
  X(ID_BATCH_DOWNLOAD, 32837)                              \
  X(ID_VIEW_DROP_WINDOW, 32842)                            \
  X(ID_VIEW_TEXT_BELOW_ICONS, 32843)                       \
  X(ID_CATEGORY_ADD, 32844)                                \
  X(ID_CATEGORY_DELETE, 32845)                             \
  X(ID_CATEGORY_PROPERTIES, 32847)                         \
  X(ID_VIEW_LARGE_ICONS, 32848)                            \
  X(ID_PRIORITY_NONE, 32856)                               \
  X(ID_PRIORITY_5, 32857)                                  \
  X(ID_PRIORITY_4, 32858)                                  \
  X(ID_PRIORITY_3, 32859)                                  \
  X(ID_PRIORITY_2, 32860)                                  \
  X(ID_PRIORITY_1, 32861)                                  \
  X(ID_STATUS_WINDOW, 32864)                               \
  X(ID_OPEN, 32877)                                        \
  X(ID_LEECH_DOWNLOAD, 32878)                              \
  X(ID_START_ADDED, 32881)                                 \
  X(ID_CATEGORY_OPEN_FOLDER, 32887)                        \
  X(ID_IMPORT_LIST, 32888)                                 \
  X(ID_EXPORT_LIST, 32889)                                 \
  X(ID_MOVE_TO_NO_CATEGORY, 32894)                         \
  X(ID_REDOWNLOAD, 32896)                                  \
  X(ID_REMOVE, 32898)                                      \
  X(ID_CUSTOMIZE, 35001)                                   \
  X(ID_SEARCH_HOME, 36300)                                 \
  X(ID_SEARCH_BOX, 36301)                                  \
  X(ID_SEARCH, 36302)                                      \
  X(ID_SEARCH_KIND_WEB, 36303)                             \
  X(ID_SEARCH_KIND_PICTURES, 36304)                        \
  X(ID_SEARCH_KIND_VIDEO, 36305)                           \
  X(ID_SEARCH_KIND_WEATHER, 36306)                         \
  X(ID_SEARCH_KIND_DICTIONARY, 36307)                      \
  X(ID_SEARCH_KIND_ENCYCLOPEDIA, 36308)                    \
  X(ID_SEARCH_KIND_THESAURUS, 36309)                       \
  X(ID_SEARCH_KIND_STOCKS, 36310)                          \
  X(ID_SEARCH_CLEAR_HISTORY, 36311)                        \
  X(ID_SEARCH_WEB_HOME, 36312)                             \
  X(ID_SEARCH_WEB_ADVANCED, 36313)                         \
  X(ID_SEARCH_WEB_HELP, 36314)                             \
  X(ID_SEARCH_PICTURES, 36315)                             \
  X(ID_SEARCH_VIDEO, 36316)                                \
  X(ID_HEADER_ALIGN_LEFT, 36335)                           \
  X(ID_HEADER_ALIGN_RIGHT, 36336)                          \
  X(ID_HEADER_ALIGN_CENTER, 36337)                         \
  X(ID_HEADER_SORT_ASCENDING, 36338)                       \
  X(ID_HEADER_SORT_DESCENDING, 36339)                      \
  X(ID_FILE_NEW, 57600)                                    \
  X(ID_APP_ABOUT, 57664)                                   \
  X(ID_APP_EXIT, 57665)                                    \
  X(ID_HELP_INDEX, 57667)                                  \
  X(ID_HELP_USING, 57669)                                  \
  X(ID_CONTEXT_HELP, 57670)                                \
  X(ID_HELP, 57671)                                        \
  /* language names: language command id + 1000 */        \
  X(IDS_LANG_NAME_ZH_CN, 36201)                            \
  X(IDS_LANG_NAME_EN_US, 36207)                            \
  X(IDS_LANG_NAME_DE_DE, 36211)                            \
  X(IDS_LANG_NAME_JA_JP, 36216)                            \
  X(IDS_LANG_NAME_PT_BR, 36223)                            \
  /* categories page labels, the category name goes between */ \
  X(IDS_CATPAGE_FOLDER_1, 36232)                           \
  X(IDS_CATPAGE_FOLDER_2, 36233)                           \
  X(IDS_CATPAGE_EXT_1, 36234)                              \
  X(IDS_CATPAGE_EXT_2, 36235)                              \
  X(IDS_URL_FORUM, 36321)                                  \
  X(IDS_URL_BROWSER_ADDON, 36322)                          \
  X(IDS_URL_BUG_REPORT, 36323)                             \
  /* main frame: status clock, about, shredding, recovery, list files */ \
  X(IDS_FRAME_STATUS_CLOCK, 700)                           \
  X(IDS_FRAME_ABOUT_VERSION, 701)                          \
  X(IDS_FRAME_SHREDDING, 702)                              \
  X(IDS_FRAME_RECOVERY, 703)                               \
  X(IDS_FRAME_FILTER_LST, 704)                             \
  X(IDS_FRAME_ABOUT_TEXT, 707)                             \
  /* completion actions and the update dialog */           \
  X(IDS_SHUTDOWN_TITLE, 800)                               \
  X(IDS_SHUTDOWN_TEXT, 801)                                \
  X(IDS_SHUTDOWN_CANCEL, 802)                              \
  X(IDS_UPDATE_DIALOG_TITLE, 803)                          \
  X(IDS_UPDATE_CURRENT_LABEL, 804)                         \
  X(IDS_UPDATE_LATEST_LABEL, 805)                          \
  X(IDS_UPDATE_DOWNLOAD_BUTTON, 806)                       \
  /* options dialog: control labels */                    \
  X(IDS_OPT_LAUNCH_ON_STARTUP, 810)                        \
  X(IDS_OPT_START_MINIMIZED, 811)                          \
  X(IDS_OPT_AUTO_CHECK_UPDATE, 812)                        \
  X(IDS_OPT_CLOSE_HIDES, 813)                              \
  X(IDS_OPT_EXIT_PROMPT, 814)                              \
  X(IDS_OPT_MINIMIZE_HIDES, 815)                           \
  X(IDS_OPT_CUSTOMIZE_ENTRY, 816)                          \
  X(IDS_OPT_SHRED, 817)                                    \
  X(IDS_OPT_AUTO_RESUME, 818)                              \
  X(IDS_OPT_ON_START_DL, 819)                              \
  X(IDS_OPT_REDOWNLOAD_ASK, 820)                           \
  X(IDS_OPT_STATUS_MINIMIZED, 821)                         \
  X(IDS_OPT_STATUS_CLOSE, 822)                             \
  X(IDS_OPT_AUTO_CATEGORIZE, 823)                          \
  X(IDS_OPT_BATCH_NOTIFY, 824)                             \
  X(IDS_OPT_LARGE_ICONS, 825)                              \
  X(IDS_OPT_DELETE_REMOVES_FILE, 826)                      \
  X(IDS_OPT_SHOW_STATUS, 827)                              \
  X(IDS_OPT_START_LABEL, 828)                              \
  X(IDS_OPT_START_NOW, 829)                                \
  X(IDS_OPT_START_STOPPED, 830)                            \
  X(IDS_OPT_START_SCHEDULED, 831)                          \
  X(IDS_OPT_CAPTURE_CHROMIUM, 832)                         \
  X(IDS_OPT_CAPTURE_FIREFOX, 833)                          \
  X(IDS_OPT_BRING_TO_FRONT, 834)                           \
  X(IDS_OPT_PROMPT_CHROMIUM, 835)                          \
  X(IDS_OPT_PROMPT_FIREFOX, 836)                           \
  X(IDS_OPT_IGNORED_SITES, 837)                            \
  X(IDS_OPT_ADD, 838)                                      \
  X(IDS_OPT_REMOVE, 839)                                   \
  X(IDS_OPT_EXTENSIONS, 840)                               \
  X(IDS_OPT_ADD_EXTENSION_TITLE, 841)                      \
  X(IDS_OPT_ADD_EXTENSION_LABEL, 842)                      \
  X(IDS_OPT_MAX_ACTIVE, 843)                               \
  X(IDS_OPT_CONNECTIONS, 844)                              \
  X(IDS_OPT_RETRY_COUNT, 845)                              \
  X(IDS_OPT_RETRY_FOREVER, 846)                            \
  X(IDS_OPT_USER_AGENT, 847)                               \
  X(IDS_OPT_HTTP_PROXY, 848)                               \
  X(IDS_OPT_PROXY_HOST, 849)                               \
  X(IDS_OPT_PROXY_PORT, 850)                               \
  X(IDS_OPT_PROXY_LOGIN, 851)                              \
  X(IDS_OPT_PROXY_USER, 852)                               \
  X(IDS_OPT_PROXY_PASSWORD, 853)                           \
  X(IDS_OPT_PROXY_FROM_DESKTOP, 854)                       \
  X(IDS_OPT_FTP_PROXY, 855)                                \
  X(IDS_OPT_FTP_TYPE, 856)                                 \
  X(IDS_OPT_PASSIVE, 857)                                  \
  X(IDS_OPT_DOWNLOAD_DIR, 858)                             \
  X(IDS_OPT_BROWSE, 859)                                   \
  X(IDS_OPT_UPDATE_CATEGORY_DIRS, 860)                     \
  X(IDS_OPT_SHOW_NOTIFICATION, 861)                        \
  X(IDS_OPT_NOTIFICATION_DELAY, 862)                       \
  X(IDS_OPT_OPEN_ON_CLICK, 863)                            \
  X(IDS_OPT_DAYS_TO_KEEP, 864)                             \
  X(IDS_OPT_REMOVE_COMPLETED, 865)                         \
  X(IDS_OPT_VIRUS_CHECK, 866)                              \
  X(IDS_OPT_VIRUS_EXE, 867)                                \
  X(IDS_OPT_VIRUS_PARAM, 868)                              \
  X(IDS_OPT_SHUTDOWN_ZELVO, 869)                           \
  X(IDS_OPT_SHUTDOWN_COMPUTER, 870)                        \
  X(IDS_OPT_CATEGORY, 871)                                 \
  X(IDS_OPT_SCHED_START, 872)                              \
  X(IDS_OPT_SCHED_ONCE, 873)                               \
  X(IDS_OPT_SCHED_DAILY, 874)                              \
  X(IDS_OPT_SCHED_STOP, 875)                               \
  X(IDS_OPT_SCHED_FROM_NOW, 876)                           \
  X(IDS_OPT_SCHED_AT, 877)                                 \
  X(IDS_OPT_SCHED_HOURS, 878)                              \
  X(IDS_OPT_SCHED_MINUTES, 879)                            \
  X(IDS_OPT_SOUND_ADDED, 880)                              \
  X(IDS_OPT_SOUND_STARTED, 881)                            \
  X(IDS_OPT_SOUND_FAILED, 882)                             \
  X(IDS_OPT_SOUND_COMPLETED, 883)                          \
  X(IDS_OPT_COLOUR_BACKGROUND, 884)                        \
  X(IDS_OPT_COLOUR_GRID, 885)                              \
  X(IDS_OPT_COLOUR_PLOT, 886)                              \
  X(IDS_OPT_COLOUR_TEXT, 887)                              \
  X(IDS_OPT_APPLY, 888)                                    \
  X(IDS_OPT_RESTORE_DEFAULTS, 889)                         \
  X(IDS_OPT_TITLE, 890)                                    \
  X(IDS_OPT_WAV_FILTER, 891)                               \
  /* dialogs: adding downloads and site accounts */       \
  X(IDS_DLG_ADDRESS, 9500)                                 \
  X(IDS_DLG_FILE_NAME, 9501)                               \
  X(IDS_DLG_SIZE, 9502)                                    \
  X(IDS_DLG_FOLDER, 9503)                                  \
  X(IDS_DLG_CHECK, 9504)                                   \
  X(IDS_DLG_LOGIN, 9505)                                   \
  X(IDS_DLG_USER, 9506)                                    \
  X(IDS_DLG_PASSWORD, 9507)                                \
  X(IDS_DLG_CHOOSE_ACCOUNT, 9508)                          \
  X(IDS_DLG_CONNECTIONS, 9509)                             \
  X(IDS_DLG_PRIORITY, 9510)                                \
  X(IDS_DLG_COMMENT, 9511)                                 \
  X(IDS_DLG_CATEGORY, 9512)                                \
  X(IDS_DLG_NEWDL_TITLE, 9513)                             \
  X(IDS_DLG_NEWDL_SUBTITLE, 9514)                          \
  X(IDS_DLG_LIMIT_RECORDING, 9515)                         \
  X(IDS_DLG_MINUTES, 9516)                                 \
  X(IDS_DLG_CAT_NAME, 9517)                                \
  X(IDS_DLG_CAT_FOLDER, 9518)                              \
  X(IDS_DLG_CAT_EXTS, 9519)                                \
  X(IDS_DLG_CAT_ICON, 9520)                                \
  X(IDS_DLG_ACCOUNT_SITE, 9521)                            \
  X(IDS_DLG_ACCOUNT_ADD, 9522)                             \
  X(IDS_DLG_ACCOUNT_EDIT, 9523)                            \
  X(IDS_DLG_ACCOUNT_REMOVE, 9524)                          \
  X(IDS_DLG_ACCOUNT_SAVE_FAILED, 9525)                     \
  X(IDS_DLG_CHOOSER_TITLE, 9526)                           \
  X(IDS_DLG_AUTH_TITLE, 9527)                              \
  X(IDS_DLG_AUTH_TEXT, 9528)                               \
  X(IDS_DLG_AUTH_CHOOSE, 9529)                             \
  X(IDS_DLG_AUTH_KEEP, 9530)                               \
  X(IDS_DLG_FILE, 9531)                                    \
  X(IDS_DLG_BATCH_TITLE, 9532)                             \
  X(IDS_DLG_BATCH_SUBTITLE, 9533)                          \
  X(IDS_DLG_BATCH_PATTERN, 9534)                           \
  X(IDS_DLG_NUMBERS, 9535)                                 \
  X(IDS_DLG_LETTERS, 9536)                                 \
  X(IDS_DLG_FROM, 9537)                                    \
  X(IDS_DLG_TO, 9538)                                      \
  X(IDS_DLG_NAME_PATTERN, 9539)                            \
  X(IDS_DLG_FIRST_NAME, 9540)                              \
  X(IDS_DLG_LAST_NAME, 9541)                               \
  X(IDS_DLG_PREVIEW_CUT, 9542)                             \
  X(IDS_DLG_LEECH_TITLE, 9543)                             \
  X(IDS_DLG_LEECH_SUBTITLE, 9544)                          \
  X(IDS_DLG_PAGE, 9545)                                    \
  X(IDS_DLG_HARVEST, 9546)                                 \
  X(IDS_DLG_TAKE_PICTURES, 9547)                           \
  X(IDS_DLG_FILTER, 9548)                                  \
  X(IDS_DLG_MULTI_TITLE, 9549)                             \
  X(IDS_DLG_ROWS_FAILED, 9550)                             \
  X(IDS_DLG_PASSWORDS_NOTE, 9551)                          \
  X(IDS_DLG_OK, 9552)                                      \
  /* core: URL list import and export */                   \
  X(IDS_IMPORT_FAILED, 20001)                              \
  X(IDS_EXPORT_FAILED, 20002)                              \
  /* panes: properties, status window, preview */           \
  X(IDS_PROP_PATH_REFUSED, 4600)                           \
  X(IDS_STATUSWIN_FOLDER, 4601)                            \
  X(IDS_STATUSWIN_FILE, 4602)                              \
  X(IDS_STATUSWIN_SPEED, 4603)                             \
  X(IDS_STATUSWIN_CLOSE_DONE, 4604)                        \
  X(IDS_STATUSWIN_OPEN, 4605)                              \
  X(IDS_STATUSWIN_START, 4606)                             \
  X(IDS_STATUSWIN_STOP, 4607)                              \
  X(IDS_STATUSWIN_CLOSE, 4608)                             \
  X(IDS_STATUSWIN_HEADING, 4609)                           \
  X(IDS_PREVIEW_FIT, 4610)                                 \
  X(IDS_PREVIEW_ACTUAL_SIZE, 4611)                         \
  /* https: why a secure connection was refused */          \
  X(IDS_REASON_CERT_EXPIRED, 37140)                        \
  X(IDS_REASON_CERT_WRONG_HOST, 37141)                     \
  X(IDS_REASON_CERT_SELF_SIGNED, 37142)                    \
  X(IDS_REASON_CERT_UNKNOWN_ISSUER, 37143)                 \
  X(IDS_REASON_TLS_REFUSED, 37144)                         \
  /* the disk cannot hold the file */                       \
  X(IDS_REASON_NO_DISK_SPACE, 37145)

// Turns one list entry into a global constant: X(IDS_MENU_FILE, 600) becomes inline constexpr
// uint32_t IDS_MENU_FILE = 600; with the semicolon coming from here, which is why the list has no
// separators. Being inline, the constants can be included in many source files without clashing at
// link time. A name listed twice stops the build as a redefinition. Two names with the same number
// compile here; a language table that holds both is then stopped by the Unique check in
// LangTable.h.
#define ZV_DECLARE_STRING_ID(name, id) inline constexpr uint32_t name = id;
// Expands the whole list at global scope, so code in other namespaces, such as the tables in
// Menus.h, can use the names unqualified. The list is one macro held together by backslashes:
// every line but its last needs one, and an entry added at the end needs one on the line before
// it. Notes inside the list must be block comments, because the lines are joined before comments
// are removed and a // comment would swallow all the entries after it.
ZV_STRING_IDS(ZV_DECLARE_STRING_ID)
#undef ZV_DECLARE_STRING_ID

namespace zv::lang {

// Pairs an id with its spelling in the source, so that a tool or test can report a text by name
// instead of by number alone. It is a plain aggregate without constructors, which lets the table
// below be built while compiling.
struct StringIdName {
  // Points to a string literal made from the list entry, so in the table below it is never null,
  // is valid for the whole run and must not be freed.
  const char* name;
  // Has the same type as the argument of ZvLangString and the result of ZvLangStringIdAt in
  // LangModule.h, so it can be passed to or compared with them without conversion.
  uint32_t id;
};

// Second use of the same list: #name turns the entry's name into text, so X(IDS_MENU_FILE, 600)
// becomes StringIdName{"IDS_MENU_FILE", 600}, and the name cannot drift from the constant. The
// closing comma separates the array elements; C++ allows the one left after the last. The braces
// also refuse a number that does not fit uint32_t, such as a negative one, which the plain = in
// the constants above would silently wrap.
#define ZV_STRING_ID_NAME(name, id) StringIdName{#name, id},
inline constexpr StringIdName kStringIdNames[] = {ZV_STRING_IDS(ZV_STRING_ID_NAME)};
#undef ZV_STRING_ID_NAME

// Texts that may legitimately be empty (the narrow icon column has no title).
inline constexpr uint32_t kMayBeEmpty[] = {IDS_COL_ICON};

// Texts the code fills in with strftime rather than printf.
inline constexpr uint32_t kDateFormats[] = {IDS_SCHEDULER_CLOCK_FORMAT, IDS_FRAME_STATUS_CLOCK};

}  // namespace zv::lang
