# Base addresses of every outside service. Each is a build setting
# (cmake -DORVN_URL_<NAME>=...) with a real default, and can be overridden at
# run time by the environment variable of the same name (see docs/services.md).
set(ORVN_SERVICES
  SKINS          "https://raw.githubusercontent.com/ByMykel/CSGO-API/main/public/api/en"
  LOCALIZATION   "https://raw.githubusercontent.com/ByMykel/counter-strike-file-tracker/main/static"
  MARKET         "https://market.csgo.com"
  MARKET_API     "https://market.csgo.com"
  STEAM_BULK     "https://prices.csgotrader.app"
  SKINSTRACK     "https://api.skinstrack.com"
  STEAM          "https://steamcommunity.com"
  NAMEIDS        "https://raw.githubusercontent.com/somespecialone/steam-item-name-ids/master"
  CS2CAP         "https://api.cs2cap.com"
  CSFLOAT        "https://csfloat.com"
  TELEGRAM       "https://api.telegram.org"
  TELEGRAM_LINK  "https://t.me"
  RELAY          "https://relay.orvane.app"
  CBR            "https://www.cbr-xml-daily.ru"
  UPDATE         "https://orvane.app"
  UPDATE_MIRROR  "https://mirror.orvane.app"
)

# Web sites whose links the page may open in the browser (host names only).
set(ORVN_SITES
  SKINSTRACK_SITE "skinstrack.com"
  CS2CAP_SITE     "cs2cap.com"
  CSFLOAT_SITE    "csfloat.com"
  MARKET_SITE     "market.csgo.com"
  STEAM_SITE      "steamcommunity.com"
  TELEGRAM_SITE   "t.me"
)

set(ORVN_SERVICE_TABLE "")
list(LENGTH ORVN_SERVICES _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET ORVN_SERVICES ${_i} _name)
  list(GET ORVN_SERVICES ${_j} _default)
  set(ORVN_URL_${_name} "${_default}" CACHE STRING "Base address of the ${_name} service")
  string(APPEND ORVN_SERVICE_TABLE "    {\"${_name}\", \"${ORVN_URL_${_name}}\"},\n")
endforeach()

set(ORVN_SITE_TABLE "")
list(LENGTH ORVN_SITES _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET ORVN_SITES ${_i} _name)
  list(GET ORVN_SITES ${_j} _default)
  set(ORVN_${_name} "${_default}" CACHE STRING "Host name of the ${_name}")
  string(APPEND ORVN_SITE_TABLE "    {\"${_name}\", \"${ORVN_${_name}}\"},\n")
endforeach()
