-- Demo fixtures of the Corvalyn emulator, loaded at start-up (emulator SQL; see ../README.md).
-- Two projects, a few datasets, every service type, NULLs, a view and routines with arguments.

CREATE SCHEMA `demo-project.demo` OPTIONS(location = "US", project_friendly_name = "Demo Project");
CREATE SCHEMA `demo-project.sales` OPTIONS(location = "US");
CREATE SCHEMA `demo-project.bench` OPTIONS(location = "US");
CREATE SCHEMA `analytics-project.events` OPTIONS(location = "EU", project_friendly_name = "Analytics Project");

-- One column of every service type, under both the standard and the legacy names.
CREATE TABLE `demo-project.demo.all_types` (
  id INT64 NOT NULL,
  legacy_int INTEGER,
  f64 FLOAT64,
  legacy_float FLOAT,
  num NUMERIC(20, 4),
  bignum BIGNUMERIC,
  flag BOOL,
  legacy_flag BOOLEAN,
  label STRING(40),
  raw BYTES,
  day DATE,
  clock TIME,
  moment DATETIME,
  stamp TIMESTAMP,
  place GEOGRAPHY,
  doc JSON,
  span INTERVAL,
  tags ARRAY<STRING>,
  point STRUCT<x INT64, y FLOAT64, name STRING>,
  created_by STRING DEFAULT 'seed'
);

INSERT INTO `demo-project.demo.all_types`
  (id, legacy_int, f64, legacy_float, num, bignum, flag, legacy_flag, label, raw, day, clock, moment, stamp,
   place, doc, span, tags, point)
VALUES
  (1, 42, 3.5, -0.25, '12345.6789', '123456789012345678901234567890.12345678901234567890123456789012345678', TRUE, FALSE,
   'first row', b'\x00\x01binary', '2024-01-15', '13:45:30.123456', '2024-01-15 13:45:30.5', '2024-01-15 13:45:30.123456 UTC',
   'POINT(-122.35 47.62)', '{"key": "value", "n": [1, 2]}', '1-2 3 4:5:6.789', '["red", "green"]', '{"x": 1, "y": 2.5, "name": "p1"}'),
  (2, -7, 1e308, 1e999, '-0.0001', '0', FALSE, TRUE,
   'second, with "quotes" and ünïcödé', b'', '1970-01-01', '00:00:00', '1999-12-31T23:59:59.999999', '1969-12-31 23:59:59 UTC',
   'LINESTRING(0 0, 1 1)', '[]', '0-0 0 0:0:0', '[]', '{"x": -1, "y": null, "name": null}'),
  (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
  (4, 9223372036854775807, -1e999, 'NaN', '99999999999999.9999', '-1', TRUE, TRUE,
   '', b'\xff\xfe', '9999-12-31', '23:59:59.999999', '9999-12-31 23:59:59.999999', '9999-12-31 23:59:59.999999 UTC',
   'POINT(0 0)', 'null', '-10000-0 -3660000 -87840000:0:0', '["only"]', '[7, 0.5, "positional"]');

CREATE TABLE `demo-project.demo.customers` (
  customer_id INT64 NOT NULL,
  name STRING NOT NULL,
  email STRING,
  country STRING,
  signed_up DATE,
  vip BOOL
);

INSERT INTO `demo-project.demo.customers` VALUES
  (1, 'Ada Lovelace', 'ada@example.com', 'GB', '2021-03-01', TRUE),
  (2, 'Grace Hopper', 'grace@example.com', 'US', '2021-07-15', FALSE),
  (3, 'Katherine Johnson', NULL, 'US', '2022-02-02', TRUE),
  (4, 'Edsger Dijkstra', 'edsger@example.com', 'NL', NULL, NULL),
  (5, 'Hedy Lamarr', 'hedy@example.com', 'AT', '2023-11-30', FALSE);

CREATE TABLE `demo-project.sales.orders` (
  order_id INT64 NOT NULL,
  customer_id INT64,
  amount NUMERIC(12, 2),
  ordered_at TIMESTAMP,
  status STRING
);

INSERT INTO `demo-project.sales.orders` VALUES
  (1001, 1, '250.00', '2024-02-01 09:00:00 UTC', 'shipped'),
  (1002, 2, '19.99', '2024-02-03 17:30:15.5 UTC', 'shipped'),
  (1003, 1, '1200.50', '2024-03-10 08:15:00 UTC', 'pending'),
  (1004, 3, NULL, NULL, 'cancelled'),
  (1005, 5, '75.25', '2024-04-22 12:00:00.000001 UTC', 'shipped');

CREATE VIEW `demo-project.sales.order_totals` AS
  SELECT c.customer_id, c.name, SUM(o.amount) AS total
  FROM `demo-project.demo.customers` AS c JOIN `demo-project.sales.orders` AS o ON o.customer_id = c.customer_id
  GROUP BY c.customer_id, c.name;

CREATE FUNCTION `demo-project.sales.net_price`(gross NUMERIC, tax_rate FLOAT64) RETURNS NUMERIC AS (gross / (1 + tax_rate));

CREATE PROCEDURE `demo-project.sales.refund_order`(IN order_id INT64, IN reason STRING, OUT refunded NUMERIC, INOUT note STRING)
BEGIN
  SELECT 1;
END;

CREATE TABLE `analytics-project.events.page_views` (
  view_id INT64 NOT NULL,
  url STRING,
  viewed_at DATETIME,
  duration_ms INT64,
  referrers ARRAY<STRING>
);

INSERT INTO `analytics-project.events.page_views` VALUES
  (1, 'https://example.com/', '2024-05-01 10:00:00', 1200, '["search", "mail"]'),
  (2, 'https://example.com/pricing', '2024-05-01 10:02:30.25', NULL, '[]'),
  (3, NULL, NULL, 50, NULL);

CREATE PROCEDURE `analytics-project.events.purge_before`(IN cutoff DATETIME)
BEGIN
  SELECT 1;
END;
