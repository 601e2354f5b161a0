#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora into fuzz/corpus/<target>/ (examples of the
documents and fixtures of the tests, a few bytes each). Certificate seeds are made with the
openssl tool. Run once when a target is added; the corpora are then minimised and committed.

Usage: fuzz/make_seeds.py"""
import base64
import hashlib
import json
import os
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def compact(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=False)


GRN = {"header": {"id": 0, "number": "P-2026-0001", "date": "2026-12-13", "supplier_id": 1,
                  "supplier_name": "Dobavitelj d.o.o.", "delivery_note": "DN 5",
                  "delivery_date": "2026-12-12", "sales_unit": "kos", "status": "draft",
                  "update_prices": True},
       "lines": [{"product_id": 1, "code": "3830001", "name": "Kava", "unit": "kos",
                  "qty": "2,5", "value": "12.40", "margin_pct": "30", "vat_rate": 22.0}]}
WO = {"header": {"id": 0, "number": "", "date": "2026-12-13", "reason": "damaged", "note": "",
                 "status": "draft"},
      "lines": [{"product_id": 1, "qty": 2}]}
INV = {"header": {"id": 0, "number": "", "status": "draft", "customer_id": 1,
                  "issue_date": "2026-12-13", "service_date": "2026-12-13",
                  "due_date": "2026-12-21", "payment_method": "transfer", "reference": "",
                  "note": "", "sale_id": None},
       "lines": [{"product_id": 1, "name": "Kava", "qty": 1, "price": 250, "vat_rate": 22.0}]}
PRODUCT = {"id": None, "name": "Čokolada", "barcode": "3830000000001", "price": "2,49",
           "stock": "10", "low_stock": "2", "unit": "kos", "vat_class_id": 1, "category_id": None}
CUSTOMER = {"id": 0, "name": "Ana", "phone": None, "email": "ana@example.test",
            "company": "Ana d.o.o.", "vat_number": "SI12345678", "address": "Ulica 1",
            "country": "SI", "is_buyer": True, "is_supplier": False}
SELLER = {"id": 0, "first_name": "Ana", "last_name": "Novak", "tax_number": "12345678"}
CATEGORY = {"id": 0, "name": "Pijače", "color": "#aabbcc"}
VAT = {"id": 1, "name": "Splošna", "rate": 22.0}
FISCAL = {"enabled": True, "production": False, "cert_path": "/tmp/a.p12",
          "cert_password": "x", "tax_number": "12345678", "premise_id": "PP1", "device_id": "B1"}
SMTP = {"host": "smtp.example.test", "port": 465, "scheme": "smtps", "username": "u",
        "password": "p", "from_address": "shop@example.test", "from_name": "Shop"}
SETTINGS = {"shop_name": "Trgovina", "currency_symbol": "€", "smtp": SMTP, "fiscal": FISCAL,
            "quick_discounts": "5, 10,15%"}
FIELDS = [{"column": "name", "value": "Kava"}, {"column": "note", "value": None}]
DISPLAY = {"version": 3, "lang": "sl", "theme": "light", "shop_name": "Trgovina",
           "status": "cart", "customer": "Kupec", "items": [
               {"product_id": 1, "name": "Kava", "qty": 2, "price": "€2,50",
                "subtotal": "€5,00"}],
           "item_count": 2, "subtotal": "€5,00", "discount": "€0,00", "vat_label": "z DDV",
           "vat": "€0,90", "total": "€5,00", "paid": "", "change": "", "invoice_no": "",
           "currency": "€", "customer_id": None, "discount_raw": 0, "discount_pct": 12.5,
           "locked": False, "notice": "", "notice_id": 0}
UPDATE = {"update": True, "version": "0.3.0", "released_at": "2026-12-01",
          "download_url": "https://kestrova.example/dl/Kestrova_0.3.0_setup.exe",
          "releases": [{"version": "0.3.0", "released_at": "2026-12-01", "notes": "Popravki"}]}
VIES = {"isValid": True, "vatNumber": " 87654321 ", "name": "\tACME\n",
        "address": "Ulica 1\n1000 Ljubljana", "userError": "VALID"}

RECORDS = [  # in the order of json_records.cpp's table
    ["x", 1, 2.5, -0.0, "č", None, True, {"a": [1, {"b": 1e300}]}],
    SETTINGS, FISCAL, SMTP, GRN, WO, INV, PRODUCT, CATEGORY, VAT, SELLER,
    CUSTOMER, FIELDS, DISPLAY, UPDATE,
    {"valid": True, "country": "SI", "vat_number": "SI1", "name": "", "address": "",
     "status": ""},
    None, None, None, None, None, None, None, None, None,
    {"code": "3830000000001"}, [1, -2, 9223372036854775807], [0, 18446744073709551615],
    [0.1, 1e-7, 123456789.5, -0.0], 4294967295,
]


def json_records():
    for i, v in enumerate(RECORDS):
        if v is None:
            continue
        put("json_records", "k%02d" % i, bytes([i]) + compact(v).encode())
    put("json_records", "array_form", bytes([9]) + b'[1,"Splo\\u0161na",9.5]')
    put("json_records", "repeated", bytes([8]) + b'{"id":1,"id":2,"name":"a","color":""}')


# The dispatcher's table in its order: the first byte of an argument seed picks the command.
COMMANDS = ["boot", "set_language", "pos_state", "pos_products", "cart_scan", "cart_add",
    "cart_inc", "cart_dec", "cart_remove", "cart_clear", "cart_set_price", "set_customer",
    "set_discount", "payment_open", "complete_sale", "sales_list", "sale_pdf", "sale_email",
    "products_admin", "product_save", "product_delete", "product_set_price", "categories",
    "categories_save", "vat_classes", "stock_recalculate", "customers_all", "customer_save",
    "sellers", "seller_select", "seller_save", "seller_delete", "grn_list", "grn_new",
    "grn_get", "grn_line_for", "grn_line_for_code", "grn_save", "grn_post", "grn_delete",
    "grn_pdf", "grn_email", "wo_reasons", "wo_list", "wo_new", "wo_get", "wo_line_for",
    "wo_save", "wo_post", "wo_delete", "wo_pdf", "wo_email", "invoice_list", "invoice_new",
    "invoice_get", "invoice_line_for", "invoice_save", "invoice_issue", "invoice_delete",
    "report_sales", "report_stock", "report_pdf", "report_email", "fiscal_resend",
    "fiscal_action", "cert_files", "sale_receipt", "receipt_test", "receipt_printers",
    "smtp_test", "connect_info", "connect_new_token", "settings_get", "settings_save",
    "logo_get", "logo_save", "logo_remove", "update_check", "update_install", "update_skip",
    "banner_html", "vies_lookup", "open_folder", "open_url", "db_tables", "db_browse",
    "db_sql", "db_insert_row", "db_update_row", "db_delete_row", "data_reset"]


def command_args():
    calls = {
        "set_language": {"code": "sl"}, "pos_products": {"search": "kava"},
        "cart_add": {"product_id": 1}, "cart_inc": {"idx": 0},
        "cart_set_price": {"idx": 0, "text": "2,50"}, "set_customer": {"customer_id": None},
        "set_discount": {"text": "10", "pct": True},
        "complete_sale": {"method": "cash", "tendered": "20", "output": "pdf", "email": None},
        "product_save": {"product": PRODUCT}, "product_set_price": {"id": 1, "price": 250},
        "categories_save": {"list": [CATEGORY], "deleted": [2, 3]},
        "customer_save": {"customer": CUSTOMER, "select_new": True},
        "seller_save": {"seller": SELLER}, "grn_save": {"doc": GRN},
        "grn_email": {"doc": GRN, "email": "a@b.test"}, "wo_save": {"doc": WO},
        "invoice_save": {"doc": INV},
        "invoice_issue": {"doc": INV, "output": "none", "email": None},
        "report_sales": {"from": "2026-01-01", "to": "2026-12-31"}, "report_stock": {"date": None},
        "report_pdf": {"kind": "sales", "from": "2026-01-01", "to": "2026-12-31", "date": None,
                       "products": True},
        "fiscal_action": {"action": "echo", "fiscal": FISCAL},
        "receipt_test": {"settings": SETTINGS},
        "settings_save": {"settings": SETTINGS, "vat_rows": [VAT], "deleted_vat": [],
                          "default_index": 0},
        "logo_save": {"png_b64": "iVBORw0K", "rgb_b64": "AAAA", "width": 1, "height": 1},
        "update_install": {"url": "https://kestrova.example/x.exe", "version": "0.3.0"},
        "vies_lookup": {"vat": "SI12345678", "country": "SI"},
        "db_browse": {"table": "products", "filter": "", "page": 0}, "db_sql": {"sql": "SELECT 1"},
        "db_insert_row": {"table": "products", "fields": FIELDS},
        "db_update_row": {"table": "products", "rowid": 1, "fields": FIELDS},
    }
    for name, args in calls.items():
        put("command_args", name, bytes([COMMANDS.index(name)]) + compact(args).encode())
    put("command_args", "envelope", b"\xff" + compact({"cmd": "cart_add", "args": {"product_id": 3}}).encode())
    put("command_args", "envelope_raw", b"\xff" + compact({"cmd": "logo_save", "raw": True}).encode())


def amount():
    for i, t in enumerate(["1.234,56", "1,234.56", "-12,5", "1'000", "\u00a0 3 ", "1e3", "5, 10,15%",
                           "0,001", "999999999999999999999", "+7"]):
        put("amount", "a%d" % i, t)


def online_answers():
    put("online_answers", "update", b"\x00" + compact(UPDATE).encode())
    put("online_answers", "update_min", b"\x00" + b'{"update":true,"version":"0.3.0"}')
    put("online_answers", "banner", b"\x01" + " <div class=\"b\">Dobrodošli</div>\n".encode())
    put("online_answers", "banner_bad", b"\x01" + b"<p>\xc3\x28\xe2\x82</p>")
    put("online_answers", "vies", b"\x02" + b"SI 12345678\n" + compact(VIES).encode())
    put("online_answers", "vies_err", b"\x02" + b"12345678\n" +
        b'{"actionSucceed":false,"errorWrappers":[{"error":"INVALID_INPUT"}]}')
    put("online_answers", "relay_ok", b"\x03" + b'{"ok":true}')
    put("online_answers", "relay_err", b"\x03" + b'{"ok":false,"error":"Quota exceeded"}')


def installer_address():
    for i, t in enumerate(["https://kestrova.example/dl/Kestrova_0.3.0_setup.exe",
                           "https://dl.kestrova.example:8443/a?b=c#d",
                           "HTTPS://KESTROVA.EXAMPLE./x", "https://evil.example\\@kestrova.example/",
                           "https://user:pw@kestrova.example/", "https://xn--kestrova-.example/",
                           "http://[::1]:80/", "https://0x7f.1/", "  https://kestrova.example/%2e%2e/"]):
        put("installer_address", "u%d" % i, t)


def fiscal_answers():
    payload = {"InvoiceResponse": {"Header": {"MessageID": "x", "DateTime": "2026-12-13T10:00:00"},
                                   "UniqueInvoiceID": "a1b2c3d4-e5f6-4789-a0b1-c2d3e4f5a6b7"}}
    def token(p):
        b = base64.urlsafe_b64encode(compact(p).encode()).rstrip(b"=").decode()
        return "eyJhbGciOiJSUzI1NiJ9." + b + ".c2ln"
    put("fiscal_answers", "eor", b"\x00application/json; charset=UTF-8\n" +
        compact({"token": token(payload)}).encode())
    err = {"InvoiceResponse": {"Error": {"ErrorCode": "S002", "ErrorMessage": "Napaka"}}}
    put("fiscal_answers", "error", b"\x02application/json\n" + compact({"token": token(err)}).encode())
    put("fiscal_answers", "echo", b"\x00application/json\n" + b'{"EchoResponse":"test"}')
    put("fiscal_answers", "latin1", b"\x02text/plain; charset=ISO-8859-1\n" + b"Napaka \xe8")
    put("fiscal_answers", "down", b"\x07text/html\n<html>503</html>")
    # An answer nested as deep as its size allows (once a stack overflow in the writer).
    put("fiscal_answers", "deep_nesting", b"\x00application/json\n" + b"[" * 20000 + b"]" * 20000)


def remote_cmd():
    for i, t in enumerate(['{"type":"add","product_id":42}', '{"type":"scan","code":"383"}',
                           '{"type":"clear"}', '{"type":"dec","product_id":1} trailing',
                           '["inc",5]', 't=0123456789abcdef0123456789abcdef&q=ka%C5%BEa+x',
                           'application/vnd.api+json; charset=utf-8']):
        put("remote_cmd", "r%d" % i, t)


def lan_request():
    tok = "0123456789abcdef0123456789abcdef"
    reqs = [
        "GET /api/display HTTP/1.1\r\nHost: a\r\n\r\n",
        "GET /api/work/products?t=%s&q=ka HTTP/1.1\r\nHost: a\r\n\r\n" % tok,
        "POST /api/work/cmd?t=%s HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
        "Content-Length: 31\r\n\r\n{\"type\":\"add\",\"product_id\":42}" % tok,
        "POST /api/work/cmd?t=%s HTTP/1.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"type\":\"clear\"}\r\n0\r\n\r\n" % tok,
        "GET /api/work/state?t=%s HTTP/1.1\r\n\r\nHEAD / HTTP/1.1\r\n\r\n" % tok,
        "GET /api/health HTTP/1.0\r\n\r\n",
        "PUT /work HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
    ]
    for i, r in enumerate(reqs):
        put("lan_request", "q%d" % i, r)


def sql_console():
    for i, t in enumerate(["SELECT * FROM products", "BEGIN; UPDATE products SET stock = 1;",
                           "PRAGMA foreign_keys = OFF; PRAGMA query_only = 1",
                           "SAVEPOINT a; DELETE FROM sales", "PRAGMA defer_foreign_keys=1",
                           "SELECT ?1", "  -- only a comment\n", "CREATE TEMP TABLE t(x); INSERT INTO t VALUES (randomblob(10)); SELECT * FROM t",
                           "PRAGMA journal_mode = OFF; PRAGMA synchronous = 0; BEGIN IMMEDIATE"]):
        put("sql_console", "s%d" % i, t)


def mail_env():
    put("mail_env", "e0", 'export MAIL_HOST = "smtp.example.test"\r\nMAIL_PASSWORD=" p@ss #1 "\r\n'
        "MAIL_FROM_ADDRESS=shop@example.test\nMAIL_PORT=587\nMAIL_ENCRYPTION=tls\n")
    put("mail_env", "e1", "# c\nMAIL_HOST=h\nMAIL_SCHEME=none\nMAIL_PORT=+2525\nMAIL_USERNAME='u'\n")
    put("mail_env", "e2", b"\xef\xbb\xbfMAIL_HOST=h\nMAIL_FROM_NAME=\xc5\xa0ola\n")


def certificates():
    with tempfile.TemporaryDirectory() as d:
        def run(*args):
            subprocess.run(args, cwd=d, check=True, capture_output=True)
        run("openssl", "genrsa", "-out", "k.pem", "512")
        run("openssl", "req", "-x509", "-new", "-key", "k.pem", "-days", "30", "-utf8",
            "-subj", "/C=SI/O=Shop, Ltd/OU=12345678/CN=Čebela+serialNumber=1", "-multivalue-rdn",
            "-set_serial", "0xFF01", "-out", "c.pem")
        run("openssl", "x509", "-in", "c.pem", "-outform", "DER", "-out", "c.der")
        run("openssl", "pkcs12", "-export", "-inkey", "k.pem", "-in", "c.pem", "-name", "shop key",
            "-passout", "pass:kestrova", "-keypbe", "NONE", "-certpbe", "NONE", "-nomac",
            "-out", "plain.p12")
        run("openssl", "pkcs12", "-export", "-inkey", "k.pem", "-in", "c.pem",
            "-passout", "pass:kestrova", "-noiter", "-nomaciter", "-out", "pbe.p12")
        files = {n: open(os.path.join(d, n), "rb").read() for n in ("c.der", "plain.p12", "pbe.p12")}
    put("certificates", "p12_plain", b"\x00" + files["plain.p12"])
    put("certificates", "p12_pbe", b"\x00" + files["pbe.p12"])
    put("certificates", "ber", b"\x01" + b"\x30\x80\x24\x80\x04\x01\x41\x04\x01\x42\x00\x00\x02\x81\x01\x05\x00\x00")
    put("certificates", "cert", b"\x02" + files["c.der"])
    put("certificates", "header", b"\x03\x1f\x81\x00\x84\x00\x00\x00\x0112345678")


for f in (json_records, command_args, amount, online_answers, installer_address, fiscal_answers,
          remote_cmd, lan_request, sql_console, mail_env, certificates):
    f()
