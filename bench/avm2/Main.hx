// The loops bench_avm2 times: one on typed locals (int arithmetic), one on a dynamic property
// (a name looked up on an object each time). Each traces its iteration count and milliseconds.
class Main {
    static function log(s:String) {
        untyped __global__["trace"](s);
    }

    static function main() {
        var n = 3000000;
        var t0 = Date.now().getTime();
        var sum:Int = 0;
        var i = 0;
        while (i < n) {
            sum = (sum + i * 3) & 0xffff;
            i++;
        }
        var t1 = Date.now().getTime();
        var o:Dynamic = {};
        o.x = 0;
        i = 0;
        while (i < n) {
            o.x = o.x + 1;
            i++;
        }
        var t2 = Date.now().getTime();
        log("typed " + n + " " + (t1 - t0) + " " + sum);
        log("dynamic " + n + " " + (t2 - t1) + " " + o.x);
        log("done");
    }
}
