
// Kestrova's PAC support library. It is appended after every proxy auto-configuration
// script, so these definitions replace any of the same names that the script brings.
// The clock is read through the global Date at every call (a script may replace it).

function shExpMatch(str, shexp) {
    str = String(str);
    var pattern = String(shexp)
        .replace(/\./g, "\\.")
        .replace(/\//g, "\\/")
        .replace(/\*/g, ".*")
        .replace(/\?/g, ".+");
    var match;
    try {
        match = new RegExp(pattern, "i").exec(str);
    } catch (e) {
        return false;
    }
    return match !== null && match[0].toLowerCase() === str.toLowerCase();
}

function WeekDayFromString(s) {
    var days = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];
    s = String(s).toLowerCase();
    for (var i = 0; i < days.length; i++) {
        if (days[i] === s)
            return i;
    }
    return -1;
}

function weekdayRange(wd1, wd2, gmt) {
    var first = WeekDayFromString(wd1);
    var second = WeekDayFromString(wd2);
    var utc = String(wd2).toLowerCase() === "gmt" || String(gmt).toLowerCase() === "gmt";
    if (second < 0)
        second = first;
    var now = new Date();
    var today = utc ? now.getUTCDay() : now.getDay();
    if (second < first)
        return today >= first || today <= second;
    return today >= first && today <= second;
}

function MonthFromString(s) {
    var months = ["jan", "feb", "mar", "apr", "may", "jun",
                  "jul", "aug", "sep", "oct", "nov", "dec"];
    s = String(s).toLowerCase();
    for (var i = 0; i < months.length; i++) {
        if (months[i] === s)
            return i;
    }
    return -1;
}

function dateRange() {
    var args = [];
    var utc = false;
    for (var i = 0; i < arguments.length; i++) {
        var text = String(arguments[i]).toLowerCase();
        if (i > 0 && text === "gmt") {
            utc = true;
            continue;
        }
        args.push(text);
    }
    var now = new Date();
    var year = utc ? now.getUTCFullYear() : now.getFullYear();
    var month = utc ? now.getUTCMonth() : now.getMonth();
    var day = utc ? now.getUTCDate() : now.getDate();
    var n = args.length;
    var num = function (k) { return parseInt(args[k], 10); };
    var mon = function (k) { return MonthFromString(args[k]); };
    // Inclusive range of a cyclic value; wraps when the end comes before the start.
    var within = function (value, from, to) {
        if (to < from)
            return value >= from || value <= to;
        return value >= from && value <= to;
    };
    if (n === 1) {
        if (mon(0) >= 0)
            return month === mon(0);
        if (num(0) > 1000)
            return year === num(0);
        return day === num(0);
    }
    if (n === 2) {
        if (mon(0) >= 0 && mon(1) >= 0)
            return within(month, mon(0), mon(1));
        if (mon(0) < 0 && mon(1) >= 0)
            return day === num(0) && month === mon(1);
        if (num(0) > 1000 && num(1) > 1000)
            return year >= num(0) && year <= num(1);
        return within(day, num(0), num(1));
    }
    if (n === 3)
        return day === num(0) && month === mon(1) && year === num(2);
    if (n === 4 || n === 5) {
        if (mon(0) >= 0) {
            var nowMonths = year * 12 + month;
            return nowMonths >= num(1) * 12 + mon(0) && nowMonths <= num(3) * 12 + mon(2);
        }
        return within(month * 32 + day, mon(1) * 32 + num(0), mon(3) * 32 + num(2));
    }
    if (n >= 6) {
        var nowDays = (year * 12 + month) * 32 + day;
        return nowDays >= (num(2) * 12 + mon(1)) * 32 + num(0) &&
               nowDays <= (num(5) * 12 + mon(4)) * 32 + num(3);
    }
    return false;
}

function timeRange() {
    var numbers = [];
    var utc = false;
    for (var i = 0; i < arguments.length; i++) {
        if (String(arguments[i]).toLowerCase() === "gmt") {
            utc = true;
            continue;
        }
        numbers.push(parseInt(arguments[i], 10));
    }
    var now = new Date();
    var hour = utc ? now.getUTCHours() : now.getHours();
    var minute = utc ? now.getUTCMinutes() : now.getMinutes();
    var second = utc ? now.getUTCSeconds() : now.getSeconds();
    var current = hour * 3600 + minute * 60 + second;
    var n = numbers.length;
    var start, end;
    if (n === 0)
        return false;
    if (n === 1)
        return hour === numbers[0];
    if (n <= 3) {
        start = numbers[0] * 3600;
        end = numbers[1] * 3600;
    } else if (n <= 5) {
        start = numbers[0] * 3600 + numbers[1] * 60;
        end = numbers[2] * 3600 + numbers[3] * 60;
    } else {
        start = numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
        end = numbers[3] * 3600 + numbers[4] * 60 + numbers[5];
    }
    if (start > end)
        return current >= start || current < end;
    return current >= start && current < end;
}
