# Oracle of the absolute time: prints the seconds from 2001-01-01 UTC to now, by calendar arithmetic.
import datetime
now = datetime.datetime.now(datetime.timezone.utc)
ref = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
print(repr((now - ref).total_seconds()))
