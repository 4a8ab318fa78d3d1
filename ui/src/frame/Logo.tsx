// The KORVENDIL logo for dark backgrounds.
import logoUrl from '../style/korvendil-logo-fond-sombre-600.webp';

export function Logo({ alt, className }: { alt: string; className?: string }) {
  return <img className={className ? `logo ${className}` : 'logo'} src={logoUrl} alt={alt} width={600} height={126} draggable={false} />;
}
