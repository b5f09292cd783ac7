"""pyodbc against the Corvalyn driver and the emulator, as an application uses them.

Run by PyodbcEndToEndTest: python3 pyodbc_suite.py GROUP SETTINGS_JSON. Every check prints "ok NAME"
or "FAIL NAME: why"; the last line counts them and the exit status is 1 when one failed.
"""
import ctypes
import datetime
import decimal
import json
import math
import os
import sys
import threading
import traceback

import pyodbc

SETTINGS = json.loads(open(sys.argv[2]).read())
BASE = SETTINGS['base']
RESULTS = []


def check(name):
    def run(function):
        try:
            function()
            RESULTS.append((name, None))
        except Exception:  # every failure is reported, the other checks still run
            RESULTS.append((name, traceback.format_exc().strip().replace('\n', '\n    ')))
        return function
    return run


def expect(actual, expected, what=''):
    if actual != expected or type(actual) is not type(expected):
        raise AssertionError('%s: expected %r (%s), got %r (%s)' % (what, expected, type(expected).__name__, actual,
                                                                      type(actual).__name__))


def connect(extra='', autocommit=True):
    return pyodbc.connect(BASE + SETTINGS['service_account'] + extra, autocommit=autocommit)


def state_of(error):
    return error.args[0] if error.args else ''


def connect_group():
    for mechanism in ('service_account', 'refresh_token', 'workforce'):
        @check('connects with ' + mechanism.replace('_', ' '))
        def _():
            connection = pyodbc.connect(BASE + SETTINGS[mechanism], autocommit=True)
            expect(connection.cursor().execute('SELECT 41 + 1 AS n').fetchone()[0], 42, mechanism)
            connection.close()

    @check('signs in through the browser')
    def _():
        # pyodbc never lets the driver prompt, so the sign-in goes through SQLDriverConnect with
        # SQL_DRIVER_COMPLETE on the same driver manager; the browser is a stand-in "xdg-open".
        folder = SETTINGS['scratch']
        browser = os.path.join(folder, 'xdg-open')
        with open(browser, 'w') as out:
            out.write('#!/usr/bin/python3\nimport ssl, sys, urllib.request\n'
                      'urllib.request.urlopen(sys.argv[1], context=ssl.create_default_context(cafile=%r)).read()\n'
                      % SETTINGS['ca_file'])
        os.chmod(browser, 0o700)
        os.environ['PATH'] = folder + os.pathsep + os.environ.get('PATH', '')
        odbc = ctypes.CDLL('libodbc.so.2')
        odbc.SQLAllocHandle.argtypes = [ctypes.c_short, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        odbc.SQLSetEnvAttr.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        odbc.SQLDriverConnect.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_short,
                                          ctypes.c_char_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short),
                                          ctypes.c_ushort]
        odbc.SQLGetDiagRec.argtypes = [ctypes.c_short, ctypes.c_void_p, ctypes.c_short, ctypes.c_char_p,
                                       ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_short,
                                       ctypes.POINTER(ctypes.c_short)]
        odbc.SQLDisconnect.argtypes = [ctypes.c_void_p]
        odbc.SQLFreeHandle.argtypes = [ctypes.c_short, ctypes.c_void_p]
        environment, connection = ctypes.c_void_p(), ctypes.c_void_p()
        odbc.SQLAllocHandle(1, None, ctypes.byref(environment))
        odbc.SQLSetEnvAttr(environment, 200, ctypes.c_void_p(3), 0)
        odbc.SQLAllocHandle(2, environment, ctypes.byref(connection))
        window = ctypes.c_int(0)
        text = (BASE + SETTINGS['browser']).encode()
        out, length = ctypes.create_string_buffer(4096), ctypes.c_short()
        result = odbc.SQLDriverConnect(connection, ctypes.byref(window), text, len(text), out, 4096,
                                       ctypes.byref(length), 1)
        state, native, message = ctypes.create_string_buffer(6), ctypes.c_int(), ctypes.create_string_buffer(1024)
        odbc.SQLGetDiagRec(2, connection, 1, state, ctypes.byref(native), message, 1024, ctypes.byref(length))
        odbc.SQLDisconnect(connection)
        odbc.SQLFreeHandle(2, connection)
        odbc.SQLFreeHandle(1, environment)
        if result not in (0, 1):
            raise AssertionError('SQLDriverConnect answered %d: %s %s' % (result, state.value, message.value))


def data_group():
    connection = connect()
    cursor = connection.cursor()

    @check('every service type reads as its Python type')
    def _():
        cursor.execute('SELECT id, legacy_int, f64, legacy_float, num, bignum, flag, label, raw, day, clock, moment, '
                       'stamp, place, doc, span, tags, point FROM `demo.all_types` ORDER BY id')
        rows = {row[0]: row for row in cursor.fetchall()}
        first = rows[1]
        expected = [1, 42, 3.5, -0.25, decimal.Decimal('12345.6789'),
                    decimal.Decimal('123456789012345678901234567890.12345678901234567890123456789012345678'), True,
                    'first row', b'\x00\x01binary', datetime.date(2024, 1, 15), datetime.time(13, 45, 30, 123456),
                    datetime.datetime(2024, 1, 15, 13, 45, 30, 500000),
                    datetime.datetime(2024, 1, 15, 13, 45, 30, 123456), 'POINT(-122.35 47.62)',
                    '{"key": "value", "n": [1, 2]}', '1-2 3 4:5:6.789']
        for index, value in enumerate(expected):
            actual = first[index]
            if isinstance(actual, bytearray):
                actual = bytes(actual)
            expect(actual, value, cursor.description[index][0])
        for index in (16, 17):
            expect(type(first[index]), str, cursor.description[index][0])
        if 'red' not in first[16] or 'p1' not in first[17]:
            raise AssertionError('nested cells: %r %r' % (first[16], first[17]))
        # A NULL array reads as an empty one, as the service answers it.
        for index in range(1, 16):
            expect(rows[3][index], None, 'NULL ' + cursor.description[index][0])
        last = rows[4]
        expect(last[1], 9223372036854775807, 'largest INT64')
        if not (math.isinf(last[2]) and last[2] < 0 and math.isnan(last[3]) and math.isinf(rows[2][3])):
            raise AssertionError('FLOAT64 specials: %r %r %r' % (last[2], last[3], rows[2][3]))
        expect(last[12], datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), 'last TIMESTAMP')
        expect(rows[2][7], 'second, with "quotes" and ünïcödé', 'non-ASCII STRING')

    cursor.execute('CREATE OR REPLACE TABLE `demo.pyodbc_values` (k INT64, i INT64, f FLOAT64, n NUMERIC, s STRING, '
                   'b BYTES, t BOOL, d DATE, tm TIME, dt DATETIME, ts TIMESTAMP)')
    cursor.execute("INSERT INTO `demo.pyodbc_values` VALUES "
                   "(1, -42, 2.5, 123.456, 'grüße ☃', b'\\x00\\xffab', TRUE, '2024-02-29', '07:08:09.000000', "
                   "'2024-02-29 07:08:09.123456', '2024-02-29 07:08:09.500000'), "
                   "(2, 9223372036854775807, -1e-300, -0.5, 'plain', b'', FALSE, '0001-01-01', '23:59:58.000000', "
                   "'9999-12-31 23:59:59.999999', '1970-01-01 00:00:00.000000')")
    expect(cursor.rowcount, 2, 'rows inserted')

    @check('parameters of every common Python type find their row')
    def _():
        # pyodbc binds a time without its fraction (SQL_C_TYPE_TIME), so times are whole seconds.
        cases = [('i', -42, 1), ('i', 9223372036854775807, 2), ('f', 2.5, 1), ('f', -1e-300, 2),
                 ('n', decimal.Decimal('123.456'), 1), ('n', decimal.Decimal('-0.5'), 2), ('s', 'grüße ☃', 1),
                 ('b', b'\x00\xffab', 1), ('b', b'', 2), ('t', True, 1), ('t', False, 2),
                 ('d', datetime.date(2024, 2, 29), 1), ('d', datetime.date(1, 1, 1), 2),
                 ('tm', datetime.time(7, 8, 9), 1), ('tm', datetime.time(23, 59, 58), 2),
                 ('dt', datetime.datetime(2024, 2, 29, 7, 8, 9, 123456), 1),
                 ('dt', datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), 2),
                 ('ts', datetime.datetime(2024, 2, 29, 7, 8, 9, 500000), 1)]
        for column, value, key in cases:
            cursor.execute('SELECT k FROM `demo.pyodbc_values` WHERE %s = ?' % column, value)
            expect([tuple(row) for row in cursor.fetchall()], [(key,)], '%s = %r' % (column, value))
        cursor.execute('SELECT COUNT(*) AS n FROM `demo.pyodbc_values` WHERE ? IS NULL', None)
        expect(cursor.fetchone()[0], 2, 'a None parameter')
        cursor.execute('SELECT ? AS v', 'ünïcödé ☃ 𝄞')
        expect(cursor.fetchone()[0], 'ünïcödé ☃ 𝄞', 'non-ASCII text')

    @check('executemany inserts every row once, None and non-ASCII included')
    def _():
        cursor.execute('CREATE OR REPLACE TABLE `demo.pyodbc_many` (k INT64, s STRING)')
        rows = [(1, 'a'), (2, None), (3, 'ünï'), (4, '')]
        cursor.executemany('INSERT INTO `demo.pyodbc_many` (k, s) VALUES (?, ?)', rows)
        cursor.execute('SELECT k, s FROM `demo.pyodbc_many` ORDER BY k')
        expect([tuple(row) for row in cursor.fetchall()], rows, 'rows read back')
        cursor.execute('DROP TABLE `demo.pyodbc_many`')

    @check('fast_executemany sends the rows as one packed parameter array')
    def _():
        cursor.execute('CREATE OR REPLACE TABLE `demo.pyodbc_fast` (k INT64, s STRING)')
        rows = [(1, 'a'), (2, None), (3, 'ünï'), (4, '')]
        fast = connection.cursor()
        fast.fast_executemany = True
        fast.executemany('INSERT INTO `demo.pyodbc_fast` (k, s) VALUES (?, ?)', rows)
        cursor.execute('SELECT k, s FROM `demo.pyodbc_fast` ORDER BY k')
        expect([tuple(row) for row in cursor.fetchall()], rows, 'rows read back')
        cursor.execute('DROP TABLE `demo.pyodbc_fast`')

    @check('a transaction commits and rolls back in the session')
    def _():
        session = connect('EnableSession=1;')
        work = session.cursor()
        work.execute('CREATE OR REPLACE TABLE `demo.pyodbc_tx` (n INT64)')
        session.autocommit = False
        work.execute('INSERT INTO `demo.pyodbc_tx` VALUES (1)')
        session.rollback()
        work.execute('INSERT INTO `demo.pyodbc_tx` VALUES (2)')
        work.execute('INSERT INTO `demo.pyodbc_tx` VALUES (3)')
        session.commit()
        session.autocommit = True
        work.execute('SELECT n FROM `demo.pyodbc_tx` ORDER BY n')
        expect([tuple(row) for row in work.fetchall()], [(2,), (3,)], 'committed rows')
        work.execute('DROP TABLE `demo.pyodbc_tx`')
        session.close()

    @check('catalog calls list tables, columns and types')
    def _():
        tables = [tuple(row)[:4] for row in cursor.tables(table='customers', schema='demo')]
        expect(tables, [('demo-project', 'demo', 'customers', 'TABLE')], 'tables()')
        columns = [(row.column_name, row.type_name, row.data_type) for row in cursor.columns(table='customers',
                                                                                             schema='demo')]
        expect(columns, [('customer_id', 'INT64', pyodbc.SQL_BIGINT), ('name', 'STRING', pyodbc.SQL_VARCHAR),
                         ('email', 'STRING', pyodbc.SQL_VARCHAR), ('country', 'STRING', pyodbc.SQL_VARCHAR),
                         ('signed_up', 'DATE', pyodbc.SQL_TYPE_DATE), ('vip', 'BOOL', pyodbc.SQL_BIT)], 'columns()')
        types = {(row.type_name, row.data_type) for row in cursor.getTypeInfo()}
        for wanted in [('INT64', pyodbc.SQL_BIGINT), ('FLOAT64', pyodbc.SQL_DOUBLE), ('NUMERIC', pyodbc.SQL_NUMERIC),
                       ('STRING', pyodbc.SQL_VARCHAR), ('BYTES', pyodbc.SQL_VARBINARY), ('BOOL', pyodbc.SQL_BIT),
                       ('DATE', pyodbc.SQL_TYPE_DATE), ('TIMESTAMP', pyodbc.SQL_TYPE_TIMESTAMP)]:
            if wanted not in types:
                raise AssertionError('getTypeInfo() lacks %r: %r' % (wanted, sorted(types)))
        dates = [row.type_name for row in cursor.getTypeInfo(pyodbc.SQL_TYPE_DATE)]
        expect(dates, ['DATE'], 'getTypeInfo(SQL_TYPE_DATE)')

    @check('an error carries its SQLSTATE and the statement stays usable')
    def _():
        try:
            cursor.execute('SELECT * FROM `demo.no_such_table`')
            raise AssertionError('the query of a missing table succeeded')
        except pyodbc.Error as error:
            if 'no_such_table' not in str(error):
                raise AssertionError('message: %s' % error)
        expect(cursor.execute('SELECT 1 AS n').fetchone()[0], 1, 'after the error')

    cursor.execute('DROP TABLE `demo.pyodbc_values`')
    connection.close()


def load_step_watch():
    """Loads the test's step watch module into the global scope, where the driver looks for the
    step key when it starts: before the first connection of this process."""
    module = ctypes.CDLL(SETTINGS['step_watch_module'], mode=ctypes.RTLD_GLOBAL)
    module.Drovo_WatchStep.restype = ctypes.c_void_p
    module.Drovo_WatchStep.argtypes = [ctypes.c_char_p]
    module.Drovo_WaitForStep.restype = ctypes.c_int
    module.Drovo_WaitForStep.argtypes = [ctypes.c_void_p, ctypes.c_int]
    module.Drovo_EndStepWatch.argtypes = [ctypes.c_void_p]
    return module


def cancel_group():
    # The test holds the job running. The canceller cancels once the driver, polling the job on the
    # executing thread, reports it running; the script tells the test (on the descriptor named after
    # the settings) once the cancel is over, and waits for "go": the test lets the next job finish.
    steps = load_step_watch()
    connection = connect()
    # A cancel that does nothing ends at the query time-out rather than holding the suite.
    connection.timeout = 90
    cursor = connection.cursor()
    # The module's own thread answers the steps: a step never waits for this interpreter, whose lock
    # a driver call may hold.
    watch = steps.Drovo_WatchStep(b'JobRunning_PollJob')
    seen_running = []
    canceller = threading.Thread(
        target=lambda: (seen_running.append(steps.Drovo_WaitForStep(watch, 60000)), cursor.cancel()))
    canceller.start()

    @check('a query cancelled from another thread ends with HY008')
    def _():
        try:
            cursor.execute('SELECT 1 AS n')
            raise AssertionError('the cancelled query succeeded')
        except pyodbc.Error as error:
            expect(state_of(error), 'HY008', str(error))

    canceller.join()
    steps.Drovo_EndStepWatch(watch)

    @check('the cancel came while the driver polled the running job')
    def _():
        expect(seen_running, [1], 'the driver reported the running job')

    report = int(sys.argv[3])
    os.write(report, b'cancelled\n')
    os.close(report)
    sys.stdin.readline()

    @check('the connection runs the next query after a cancel')
    def _():
        expect(cursor.execute('SELECT 2 AS n').fetchone()[0], 2, 'next query')

    connection.close()


def storage_group():
    # Pages of 100 rows make the result large enough for the storage read API.
    rows = 400
    connection = connect('RowsFetchedPerBlock=100;')
    cursor = connection.cursor()

    @check('a large result comes whole over the storage read API')
    def _():
        cursor.execute('SELECT * FROM `demo-project.bench.rows_%d`' % rows)
        expect([column[0] for column in cursor.description], ['id', 'value', 'name', 'day', 'ts', 'amount'], 'columns')
        fetched = cursor.fetchall()
        expect([row[0] for row in fetched], list(range(1, rows + 1)), 'ids')
        expect([type(value) for value in fetched[0]],
               [int, float, str, datetime.date, datetime.datetime, decimal.Decimal], 'Python types')
        expect(fetched[3][1], 1.0, 'value of id 4')

    connection.close()


def read_large(rows):
    connection = connect('RowsFetchedPerBlock=100;')
    try:
        return len(connection.cursor().execute('SELECT * FROM `demo-project.bench.rows_%d`' % rows).fetchall())
    finally:
        connection.close()


def fork_group():
    import multiprocessing
    # Pages of 100 rows make each result large enough for the storage read API.
    rows = 400

    @check('a pool of fork workers reads large results after the parent did, and the parent reads on')
    def _():
        expect(read_large(rows), rows, 'the parent before the pool')
        # A connection of the parent holds a result half read while the workers are forked.
        held = connect('RowsFetchedPerBlock=100;')
        cursor = held.cursor().execute('SELECT * FROM `demo-project.bench.rows_%d`' % rows)
        expect(len(cursor.fetchmany(150)), 150, 'the held result before the pool')
        with multiprocessing.get_context('fork').Pool(2) as pool:
            # The bound only detects a pool that never answers (a worker that died or hangs).
            expect(pool.map_async(read_large, [rows] * 4).get(timeout=300), [rows] * 4, 'the workers')
        expect(len(cursor.fetchall()), rows - 150, 'the held result after the pool')
        held.close()
        expect(read_large(rows), rows, 'the parent after the pool')


GROUPS = {'connect': connect_group, 'data': data_group, 'cancel': cancel_group, 'storage': storage_group,
          'fork': fork_group}

if __name__ == '__main__':
    GROUPS[sys.argv[1]]()
    for name, failure in RESULTS:
        print('ok %s' % name if failure is None else 'FAIL %s: %s' % (name, failure))
    failed = sum(1 for _, failure in RESULTS if failure is not None)
    print('%d checks, %d failed' % (len(RESULTS), failed))
    sys.stdout.flush()
    sys.exit(1 if failed or not RESULTS else 0)
