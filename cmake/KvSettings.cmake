# Build settings of Kivero.
#
# The six library texts below are mixed into every key, mask and code the
# encryption library produces. WARNING: changing any of them makes every
# existing notebook, CSV export and synchronised record unreadable by the new
# build. Set them once for a distribution and never change them afterwards.
# Each must be printable ASCII of exactly the stated length, without the
# characters ; " \ $ (they would break CMake or the generated C header).

set(KV_SALT_STRING "mKz<@>E}oy0<]/syIWJF:IH~YDp?s83L(" CACHE STRING
    "Cipher salt: 33 printable ASCII characters (never change once notebooks exist)")
set(KV_WHITENING_KEY "X._kJiV*vhR_Do#uo8" CACHE STRING
    "Key whitening text: 18 printable ASCII characters (never change once notebooks exist)")
set(KV_TITLE_SALT "bcEcg_=tAB" CACHE STRING
    "Title key salt: 10 printable ASCII characters (never change once notebooks exist)")
set(KV_MASK_BASE_KEY "u(qech8c%lH5E:VT" CACHE STRING
    "Mask base key: 16 printable ASCII characters (never change once notebooks exist)")
set(KV_CLIENT_KEY_SECRET "}6aAhR>Mzjq(Oo/B@(]Vjp*wA.7s" CACHE STRING
    "Client key secret: 28 printable ASCII characters (never change once notebooks exist)")
# The notebook configuration's salt and marker: the salt is mixed into the key
# of every notebook's configuration document, the marker is stored inside it.
# WARNING: changing either makes every existing notebook impossible to open.
set(KV_CONFIG_SALT "q7#Lm!vR2@xT9kW" CACHE STRING
    "Configuration salt: 15 printable ASCII characters (never change once notebooks exist)")
set(KV_CONFIG_MARKER "KvCfg&8ZpQ4w" CACHE STRING
    "Configuration marker: 12 printable ASCII characters (never change once notebooks exist)")
set(KV_RANDOM_PERSONALIZATION "p8D/_B|uut^Xj(y:1&-" CACHE STRING
    "Random generator personalization: 19 printable ASCII characters")

function(kv_check_fixed_text name length)
  string(LENGTH "${${name}}" actual)
  if(NOT actual EQUAL length)
    message(FATAL_ERROR "${name} must be ${length} characters long, it is ${actual}")
  endif()
  if(NOT "${${name}}" MATCHES "^[ -~]+$" OR "${${name}}" MATCHES "[\"\\\\$]")
    message(FATAL_ERROR "${name} must be printable ASCII without \" \\ or $")
  endif()
endfunction()

kv_check_fixed_text(KV_SALT_STRING 33)
kv_check_fixed_text(KV_WHITENING_KEY 18)
kv_check_fixed_text(KV_TITLE_SALT 10)
kv_check_fixed_text(KV_MASK_BASE_KEY 16)
kv_check_fixed_text(KV_CLIENT_KEY_SECRET 28)
kv_check_fixed_text(KV_RANDOM_PERSONALIZATION 19)
kv_check_fixed_text(KV_CONFIG_SALT 15)
kv_check_fixed_text(KV_CONFIG_MARKER 12)

# Where the notebook service and its web pages are. Each may be overridden at
# run time by an environment variable of the same name with KIVERO_ in place
# of KV_ (KIVERO_SERVICE_URL, ...), for self-hosting and for tests. Plain
# http:// is accepted only for loopback hosts; https certificates are always
# verified. The defaults point at the reference service on this machine.
set(KV_SERVICE_URL "http://127.0.0.1:7416/b" CACHE STRING
    "Base address of the notebook service (resources lie under it)")
set(KV_LOGIN_PAGES_URL "http://127.0.0.1:7416/b/pages/" CACHE STRING
    "Base address of the service's login pages (wxapp.html, reset.html, register.html)")
set(KV_QR_LOGIN_URL "http://127.0.0.1:7416/b/pages/connect/qrconnect" CACHE STRING
    "The QR sign-in page")
set(KV_WECHAT_APP_ID "kivero-desktop" CACHE STRING
    "Application identifier sent to the QR sign-in page")
set(KV_MARKDOWN_SYNTAX_URL "https://commonmark.org/help/" CACHE STRING
    "Page that explains the Markdown syntax")
set(KV_HOME_URL "http://127.0.0.1:7416/b/pages/" CACHE STRING
    "Kivero's home page")
