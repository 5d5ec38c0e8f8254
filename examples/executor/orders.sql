-- Two related tables: customers filled by one array insert per name (their keys made by the
-- engine), orders loaded from a text file (its columns in the table's order); then the orders
-- per customer since a cutoff day, spooled to a file.
-- Argument 1: the city of every customer.
SET FEEDBACK ON
SET TIMING OFF
DEFINE cutoff = 2024-01-01

create table customers (
  id integer primary key autoincrement,
  name varchar(40) not null,
  city varchar(40),
  credit real
);
create table orders (
  id integer primary key,
  customer_id integer not null references customers (id),
  amount decimal(12, 2) not null,
  ordered date not null,
  note varchar(80)
);

-- Two rows per execution: every bound variable holds the same value in both.
SET PARAMARRAY 2
VARIABLE cname CHAR(40) = 'Acme'
VARIABLE city CHAR(40) = '&1'
VARIABLE credit NUMBER = 1500.5
insert into customers (name, city, credit) values (:cname, :city, :credit);
VARIABLE cname CHAR(40) = 'Globex'
VARIABLE credit NUMBER = 250.25
insert into customers (name, city, credit) values (:cname, :city, :credit);

COPY FROM FILE 'orders.txt' TO TABLE 'orders' APPEND

SPOOL totals.txt
select c.id, c.name, count(o.id) as orders, sum(o.amount) as total
  from customers c join orders o on o.customer_id = c.id
 where o.ordered >= '&cutoff'
 group by c.id, c.name
 order by c.id;
SPOOL OFF
EXIT
