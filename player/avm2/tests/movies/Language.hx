// Language rules the machine implements, each traced as one line: classes and inheritance,
// interfaces, super, closures, arrays and their sort, int/uint/Number
// arithmetic and number formatting. The expected log is checked against an independent player.
interface Shape {
    function area():Float;
}

class Rect implements Shape {
    public var w:Int;
    public var h:Int;
    static var made:Int = 0;

    public function new(w:Int, h:Int) {
        this.w = w;
        this.h = h;
        made++;
    }

    public function area():Float return w * h;

    public function name():String return "rect";

    public static function count():Int return made;
}

class Square extends Rect {
    public function new(s:Int) {
        super(s, s);
    }

    override public function name():String return "square of " + super.name();
}

class Language {
    static function log(s:Dynamic) {
        untyped __global__["trace"](s);
    }

    static function counter():Void->Int {
        var n = 0;
        return function() return ++n;
    }

    static function main() {
        var shapes:Array<Shape> = [new Rect(2, 3), new Square(4)];
        for (s in shapes) log(s.area());
        log(cast(shapes[1], Rect).name());
        log(Rect.count());
        var next = counter();
        next();
        log(next());
        var a = [5, 1, 10, 3];
        a.sort(function(x, y) return x - y);
        log(a.join(" "));
        var words:Dynamic = untyped __new__(Array, "b", "a", "C");
        log(words.sort(1).join(","));
        var i:Int = 0x7fffffff;
        i++;
        log(i);
        var u:UInt = 0;
        u--;
        log(u);
        log(7 / 2);
        log(untyped (255).toString(16));
        log(untyped (1.005).toFixed(2));
        log(untyped (0.00001234).toExponential(2));
        log(untyped __global__["parseInt"]("0x1F"));
        log(untyped __global__["parseFloat"]("3.25e2xyz"));
        var d:Dynamic = {};
        d.b = 2;
        d.a = 1;
        var keys = [];
        for (k in Reflect.fields(d)) keys.push(k);
        keys.sort(function(x, y) return x < y ? -1 : 1);
        log(keys.join(","));
        log(untyped __global__["encodeURIComponent"]("a b&c/é"));
        log(untyped __global__["escape"]("a b+é"));
        log("done");
    }
}
