"""The damaged-file and bad-request tables that the Linux and the Windows
build both run (tests/windows/hostile_checks.py), so that what one build
answers the other must answer too.

DAMAGED_FILES: a stored file as a crash, a disk or an editor can leave it.
Each case writes `content` as `file` into a fresh data folder and says what
the program does with it:
  "start"  set aside under "<file>.damaged-YYYYmmdd-HHMMSS" while starting,
           with its bytes intact and a line in the error log;
  "write"  read as empty, then set aside the same way by the first change
           (the `WRITES` request of that file);
  "ignore" a cache or a record of the wrong shape: read as missing, left
           where it is (a cache is fetched again and overwritten by design).
`unchanged`: the file must still hold its bytes after the start.
`log` is a text the error log must hold after the start ("" for none):
errors.log in the data folder for the window, the error output headless.

BAD_REQUESTS: raw bytes sent over one connection, the status and the
"error" text of the JSON reply. "{host}" stands for "127.0.0.1:<port>",
"{origin}" for "http://127.0.0.1:<port>".
"""
import gzip

DEEP = 100000


def deep(open_="[", close="]", inner=""):
    return (open_ * DEEP + inner + close * DEEP).encode()


def gz(data):
    return gzip.compress(data, 3)


# A few hundred bytes no text editor writes: NUL, invalid UTF-8, a gzip
# header that leads nowhere.
BINARY = bytes(range(256)) + b"\x1f\x8b\x08\x00" + bytes(64) + b"\xff\xfe\x00{"
SCAN = b'{"params": {"buy": "market", "sell": "market"}, "results": [{"roi": 1.5, "profit": 2}], "seconds": 1'


def case(name, file, content, expect, log="", unchanged=False):
    return {"name": name, "file": file, "content": content, "expect": expect, "log": log, "unchanged": unchanged}


def kept(what, file):
    """The line set_aside_damaged writes: "(<what>): <file> cannot be read; kept as <file>.damaged-"."""
    return "(%s): %s cannot be read; kept as %s.damaged-" % (what, file, file)


SETTINGS = "settings.json"
FAVS = "favorites.json"
JOURNAL = "journal.json"
SCAN_FILE = "last_scan_market_to_market.json"
SKINS = "skins.json"
STRANGER = "заметки 中文 🙂.txt"

DAMAGED_FILES = [
    # The settings: set aside at the start, defaults used, a warning shown.
    case("settings: a byte-order mark before garbage", SETTINGS, b"\xef\xbb\xbf{lang: ru, \x00\x01", "start",
         kept("settings", SETTINGS)),
    case("settings: cut off in a value", SETTINGS, b'{"lang": "en", "currency": "RU', "start", kept("settings", SETTINGS)),
    case("settings: a list instead of an object", SETTINGS, b'["lang", "en"]', "start", kept("settings", SETTINGS)),
    case("settings: nested 100,000 deep", SETTINGS, b'{"lang": "en", "x": ' + deep() + b"}", "start",
         kept("settings", SETTINGS)),
    case("settings: empty", SETTINGS, b"", "start", kept("settings", SETTINGS)),
    case("settings: binary", SETTINGS, BINARY, "start", kept("settings", SETTINGS)),
    case("settings: invalid UTF-8 in a text", SETTINGS, b'{"lang": "en", "note": "\xc3\x28\xff"}', "start",
         kept("settings", SETTINGS)),
    # Favourites: read as an empty list, set aside by the first change.
    case("favourites: cut off", FAVS, b'[{"id": "a1", "key": "k", "contract": {"buy": "mar', "write",
         ""),
    case("favourites: an object instead of a list", FAVS, b'{"id": "a1"}', "write"),
    case("favourites: nested 100,000 deep", FAVS, b'[{"id": "a", "contract": ' + deep() + b"}]", "write"),
    case("favourites: empty", FAVS, b"", "write"),
    case("favourites: binary", FAVS, BINARY, "write"),
    # The journal: the same, by the first change.
    case("journal: cut off", JOURNAL, b'[{"id": "j1", "status": "hold", "unlock_at": 19', "write"),
    case("journal: an object instead of a list", JOURNAL, b'{"entries": []}', "write"),
    case("journal: nested 100,000 deep", JOURNAL, b'[{"id": "j1", "contract": ' + deep() + b"}]", "write"),
    case("journal: empty", JOURNAL, b"", "write"),
    case("journal: binary", JOURNAL, BINARY, "write"),
    # Saved scans: set aside at the start; one of the wrong shape is not
    # shown and stays where it is.
    case("saved scan: gzip cut in half", SCAN_FILE, gz(SCAN + b"}")[:40], "start", kept("saved scans", SCAN_FILE)),
    case("saved scan: plain JSON cut off", SCAN_FILE, SCAN, "start", kept("saved scans", SCAN_FILE)),
    case("saved scan: gzip of a document nested 100,000 deep", SCAN_FILE,
         gz(b'{"results": [{"roi": 1}], "params": ' + deep() + b"}"), "start", kept("saved scans", SCAN_FILE)),
    case("saved scan: empty", SCAN_FILE, b"", "start", kept("saved scans", SCAN_FILE)),
    case("saved scan: binary", SCAN_FILE, BINARY, "start", kept("saved scans", SCAN_FILE)),
    case("saved scan: results that are no list", SCAN_FILE, gz(b'{"params": {}, "results": "many"}'), "ignore",
         unchanged=True),
    case("saved scan: garbage under a Cyrillic name", "last_scan_рынок_to_market.json", b"garbage", "start",
         kept("saved scans", "last_scan_рынок_to_market.json")),
    # A file of the trader's own, under a name outside any code page.
    case("a stranger file named in Cyrillic, Chinese and an emoji", STRANGER, b"\x00\x01", "ignore",
         unchanged=True),
    # Caches: read as missing and fetched again.
    case("skins: cut off", SKINS, b'[{"id": "skin-1", "name": "AK-47 | Red', "ignore",
         "skins.json is damaged or of the wrong shape; downloading it again"),
    case("skins: nested 100,000 deep", SKINS, deep(), "ignore",
         "skins.json is damaged or of the wrong shape; downloading it again"),
    case("skins: binary", SKINS, BINARY, "ignore", "skins.json is damaged or of the wrong shape; downloading it again"),
    case("exchange rate: a rate that is text", "fx.json", b'{"rate": "90", "date": "2026-01-01", "time": 1}', "ignore"),
    case("exchange rate: nested 100,000 deep", "fx.json", b'{"rate": ' + deep() + b"}", "ignore"),
    case("exchange rate: binary", "fx.json", BINARY, "ignore"),
    case("market prices: cut off", "market_prices.json", b'{"success": true, "time": 1, "items": [{"market_hash', "ignore"),
    case("market prices: nested 100,000 deep", "market_prices.json", deep("{\"a\":", "}", "1"), "ignore"),
    case("Steam bulk prices: binary", "steam_bulk.json", BINARY, "ignore"),
    case("Steam bulk prices: nested 100,000 deep", "steam_bulk.json", deep(), "ignore"),
    case("Steam listings: cut off", "steam_skinstrack.json", b'{"items": {"AK-47', "ignore"),
    case("live Steam prices: a list", "steam_prices.json", b"[1, 2, 3]", "ignore"),
    case("live Steam prices: nested 100,000 deep", "steam_prices.json", b'{"x": ' + deep() + b"}", "ignore"),
    case("sales cache: binary", "cache_steam_sales_v2.json", BINARY, "ignore"),
    case("sales cache: nested 100,000 deep", "cache_steam_sales_v2.json", deep(), "ignore"),
    case("order book cache: cut off", "cache_steam_depth.json", b'{"AK-47 | Redline (Field-Tested)": {"ts": 1', "ignore"),
    case("Russian names: nested 100,000 deep", "names_ru.json", deep(), "ignore"),
]

# The first change of each file that is set aside by a change, and the
# status it answers.
FAV_CONTRACT = {"buy": "market", "sell": "market", "main_input": "AK-47 | Красная линия",
                "spec": [{"skin_id": "x", "name": "AK-47 | Красная линия", "variant": "normal", "float": 0.2,
                          "count": 10}]}
WRITES = {
    FAVS: ("/api/favorites/add", {"contract": FAV_CONTRACT}),
    JOURNAL: ("/api/journal/delete", {"id": "no-such-entry"}),
}


def post(path, body, extra=""):
    if isinstance(body, str):
        body = body.encode()
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: {host}\r\n" + extra.encode() +
            b"Content-Type: application/json\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def get(target, extra=""):
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: {host}\r\n" + extra.encode() + b"\r\n"


def bad(name, raw, status, error):
    return {"name": name, "raw": raw, "status": status, "error": error}


BAD_REQUESTS = [
    # The request line and headers.
    bad("garbage instead of a request", b"garbage\r\n\r\n", 400, "Неверная строка запроса"),
    bad("a request line without a version", b"GET /\r\n\r\n", 400, "Неверная строка запроса"),
    bad("two spaces in the request line", b"GET  /api/status HTTP/1.1\r\nHost: {host}\r\n\r\n", 400,
        "Неверная строка запроса"),
    bad("HTTP/2.0", b"GET /api/status HTTP/2.0\r\nHost: {host}\r\n\r\n", 505, "Версия HTTP не поддерживается"),
    bad("HTTP/9.9", b"GET /api/status HTTP/9.9\r\n\r\n", 505, "Версия HTTP не поддерживается"),
    bad("a header line without a colon", b"GET /api/status HTTP/1.1\r\nHost: {host}\r\nno colon here\r\n\r\n", 400,
        "Неверная строка заголовка"),
    bad("a space in a header name", b"GET /api/status HTTP/1.1\r\nHost: {host}\r\nBad Name: x\r\n\r\n", 400,
        "Неверная строка заголовка"),
    bad("two Host headers", b"GET /api/status HTTP/1.1\r\nHost: {host}\r\nHost: {host}\r\n\r\n", 400,
        "Повторяющийся заголовок host"),
    bad("two Origin headers", b"GET /api/status HTTP/1.1\r\nHost: {host}\r\nOrigin: {origin}\r\norigin: {origin}\r\n\r\n",
        400, "Повторяющийся заголовок origin"),
    bad("two Content-Length headers",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}", 400,
        "Повторяющийся заголовок content-length"),
    bad("a negative Content-Length", b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: -1\r\n\r\n", 400,
        "Неверная длина тела запроса"),
    bad("a Content-Length of 20 digits",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: 99999999999999999999\r\n\r\n", 400,
        "Неверная длина тела запроса"),
    bad("a chunked body with a Content-Length as well",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
        b"2\r\n{}\r\n0\r\n\r\n", 400, "Запрос отклонён: указаны и Content-Length, и Transfer-Encoding"),
    bad("a Content-Length with a chunked body as well",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n"
        b"2\r\n{}\r\n0\r\n\r\n", 400, "Запрос отклонён: указаны и Content-Length, и Transfer-Encoding"),
    bad("a method the server does not serve", b"PUT /api/settings HTTP/1.1\r\nHost: {host}\r\n\r\n", 501,
        "Метод не поддерживается"),
    bad("headers of 70 KB", b"GET /api/status HTTP/1.1\r\nHost: {host}\r\nX-Big: " + b"a" * 70000 + b"\r\n\r\n", 431,
        "Заголовки запроса слишком велики"),
    bad("a body of 40 MB announced",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: 40000000\r\n\r\n{", 413,
        "Тело запроса слишком велико"),
    bad("a body shorter than its Content-Length (answered at the read time, 30 s)",
        b"POST /api/lang HTTP/1.1\r\nHost: {host}\r\nContent-Length: 10\r\n\r\nabc", 400,
        "Тело запроса короче, чем указано в Content-Length"),
    # Who may ask.
    bad("a foreign Host", b"GET /api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403,
        "Запрос отклонён: неизвестный адрес сервера"),
    bad("HTTP/1.0 without a Host", b"GET /api/status HTTP/1.0\r\n\r\n", 403,
        "Запрос отклонён: неизвестный адрес сервера"),
    bad("a foreign Origin on a change", post("/api/lang", '{"lang": "en"}', "Origin: https://evil.example\r\n"), 403,
        "Запрос отклонён: чужой источник"),
    bad("Origin null on a change", post("/api/scan", "{}", "Origin: null\r\n"), 403, "Запрос отклонён: чужой источник"),
    # Bodies.
    bad("a body nested 100,000 deep", post("/api/evaluate", '{"spec": ' + "[" * DEEP + "]" * DEEP + "}"), 400,
        "Запрос не прочитан: JSON вложен слишком глубоко"),
    bad("a body that is no JSON", post("/api/evaluate", "{not json"), 400, "Запрос не прочитан: это не JSON"),
    bad("a body that is a list", post("/api/evaluate", "[1, 2]"), 400, "Запрос не прочитан: нужен JSON-объект"),
    bad("a body of invalid UTF-8", post("/api/evaluate", b'{"buy": "\xff\xfe"}'), 400, "Запрос не прочитан: это не JSON"),
    bad("an unknown path", get("/api/nothing"), 404, "not found"),
    bad("a path out of the page folder", get("/../../../../etc/passwd"), 404, "not found"),
    bad("a Windows path out of the page folder", get("/..%5c..%5c..%5cwindows%5cwin.ini"), 404, "not found"),
    # Fields, each error naming its field.
    bad("a contract of the wrong shape", post("/api/evaluate", '{"spec": {"a": 1}}'), 400,
        "Поле «spec» должно быть списком скинов"),
    bad("a float out of range",
        post("/api/evaluate", '{"spec": [' + ", ".join(['{"name": "AK-47 | Redline", "float": "abc"}'] * 10) + "]}"),
        400, "Поле «float» должно быть числом от 0 до 1"),
    bad("a buy market that does not exist",
        post("/api/scan", '{"buy": "cheap"}'), 400, "Поле «buy» должно быть одним из: market, steam, best, order"),
    bad("a journal entry without a contract", post("/api/journal/add", "{}"), 400, "Не хватает поля «contract»"),
    bad("a journal id that is a number", post("/api/journal/delete", '{"id": 5}'), 400, "Поле «id» должно быть текстом"),
    bad("a favourite without a contract", post("/api/favorites/add", "{}"), 400, "Не хватает поля «contract»"),
    bad("a sell market that does not exist", post("/api/scan", '{"sell": 3}'), 400,
        "Поле «sell» должно быть одним из: market, steam, best"),
    bad("a journal unlock time of 1e308",
        post("/api/journal/add", '{"contract": {"spec": [], "buy": "market", "sell": "market"}, "unlock_at": 1e308}'),
        400, "Поле «unlock_at» должно быть числом от 0 до 100000000000"),
    bad("a text with a lone surrogate", post("/api/evaluate", '{"spec": [{"name": "\\ud800"}]}'), 400,
        "Запрос не прочитан: это не JSON"),
    bad("a number beyond any double", post("/api/evaluate", '{"min_out_volume": 1e400}'), 400,
        "Запрос не прочитан: это не JSON"),
    bad("a skin search with a broken escape", get("/api/skins?q=%ZZ%00"), 200, None),
    bad("a skin search of invalid UTF-8", get("/api/skins?q=%D0%00%ff%fe"), 200, None),
    # Only addresses on the allow-list are opened: never a file or a program.
    bad("a file address to open", post("/api/open", '{"url": "file:///C:/Windows/win.ini"}'), 400,
        "Эту ссылку открыть нельзя"),
    bad("a program to open", post("/api/open", '{"url": "C:\\\\Windows\\\\System32\\\\calc.exe"}'), 400,
        "Эту ссылку открыть нельзя"),
    bad("a market address climbing out with backslashes",
        post("/api/open", '{"url": "https://steamcommunity.com/market/..\\\\..\\\\Windows\\\\win.ini"}'), 400,
        "Эту ссылку открыть нельзя"),
]
